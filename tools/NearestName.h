// The command-line programs' hint for a mistyped flag or subcommand: the known name nearest to
// what was typed ("--contrl" -> "--control"), or the flag a common other word stands for
// ("--port" -> "--listen"). Header only: each program is one source file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace Orvane::Tools {

// Every long flag of a command, with its dashes ("--listen").
inline std::vector<std::string> LongFlags(const CLI::App& command) {
    std::vector<std::string> flags;
    for (const CLI::Option* option : command.get_options()) {
        for (const std::string& name : option->get_lnames()) flags.push_back("--" + name);
    }
    return flags;
}

// Edits (insert, delete, replace one character, or swap two neighbours) from `a` to `b`.
inline std::size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// The known name `typed` most likely meant: one it stands for in `synonyms`, one it begins or
// ends, or the nearest within a third of its length (at least 2 edits); none when nothing is near.
inline std::optional<std::string> NearestName(const std::string& typed, const std::vector<std::string>& known,
                                              const std::map<std::string, std::string>& synonyms = {}) {
    if (auto synonym = synonyms.find(typed); synonym != synonyms.end()) return synonym->second;
    std::optional<std::string> best;
    std::size_t bestDistance = std::max<std::size_t>(2, typed.size() / 3) + 1;
    for (const std::string& name : known) {
        const std::size_t distance = EditDistance(typed, name);
        if (distance < bestDistance) {
            best = name;
            bestDistance = distance;
        }
    }
    if (best) return best;
    const auto stripped = [](const std::string& name) {
        const std::size_t start = name.find_first_not_of('-');
        return start == std::string::npos ? std::string() : name.substr(start);
    };
    const std::string word = stripped(typed);
    if (word.size() < 3) return std::nullopt;
    for (const std::string& name : known) {
        const std::string other = stripped(name);
        if (other.rfind(word, 0) == 0 || word.rfind(other, 0) == 0) return name;
    }
    return std::nullopt;
}

// " (did you mean --listen?)", or "" when no name is near.
inline std::string DidYouMean(const std::string& typed, const std::vector<std::string>& known,
                              const std::map<std::string, std::string>& synonyms = {}) {
    auto nearest = NearestName(typed, known, synonyms);
    return nearest ? " (did you mean " + *nearest + "?)" : "";
}

}  // namespace Orvane::Tools
