/*
 * Maps each kind of answer to its counter and sums counters field by field; a new kind needs a
 * case in the switch and a line in the sum.
 */
#include "server/store/UploadAnswers.h"

namespace Orvane::Server {

std::int64_t& HourFigures::operator[](UploadAnswer answer) {
    switch (answer) {
        case UploadAnswer::Accepted:
            return accepted;
        case UploadAnswer::OverUploadRate:
            return overUploadRate;
        case UploadAnswer::OverNewPlayerRate:
            return overNewPlayerRate;
        case UploadAnswer::OverAddressCap:
            return overAddressCap;
        case UploadAnswer::Refused:
            break;
    }
    // Refused leaves the switch to get here, as does a value outside the enum, so a reference is
    // returned in every case.
    return refused;
}

HourFigures& HourFigures::operator+=(const HourFigures& more) {
    accepted += more.accepted;
    refused += more.refused;
    overUploadRate += more.overUploadRate;
    overNewPlayerRate += more.overNewPlayerRate;
    overAddressCap += more.overAddressCap;
    return *this;
}

}  // namespace Orvane::Server
