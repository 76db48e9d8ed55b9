// Which rows of a table the dashboard's page shows when the table's keys come from the devices
// (placements, refusal reasons, levels) and so may be as many as a hostile population likes: all
// of them up to a cap, else the cap's worth with the largest counts, in the table's own order,
// the rest summed into one "others" row. The CSV exports keep every row.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Orvane::Server {

template <typename Table>
struct ShownRows {
    std::vector<typename Table::const_iterator> shown;  // in the table's order
    std::vector<typename Table::const_iterator> others;
};

// `weight(entry)` orders the rows kept; ties keep the earlier key.
template <typename Table, typename Weight>
ShownRows<Table> RowsShown(const Table& table, std::size_t cap, Weight weight) {
    ShownRows<Table> rows;
    for (auto it = table.begin(); it != table.end(); ++it) rows.shown.push_back(it);
    if (rows.shown.size() <= cap) return rows;
    std::stable_sort(rows.shown.begin(), rows.shown.end(),
                     [&](const auto& a, const auto& b) { return weight(*a) > weight(*b); });
    rows.others.assign(rows.shown.begin() + static_cast<std::ptrdiff_t>(cap), rows.shown.end());
    rows.shown.resize(cap);
    const auto inOrder = [&](const auto& a, const auto& b) { return table.key_comp()(a->first, b->first); };
    std::sort(rows.shown.begin(), rows.shown.end(), inOrder);
    return rows;
}

}  // namespace Orvane::Server
