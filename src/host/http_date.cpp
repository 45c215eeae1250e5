/*
 * Converts between Unix seconds and the 29-character HTTP date, leaving calendar arithmetic to
 * std::chrono. Both directions share the English month table, so the process locale has no say in
 * the names. Parsing goes by fixed position, and a failure at any step gives nullopt instead of a
 * partial date.
 */
#include "host/http_date.h"

#include <array>
#include <chrono>
#include <cstdio>

namespace corvane {
namespace {

constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Digits only, so a sign or a padding space fails; on failure `out` may hold a partial value.
bool readNumber(std::string_view text, std::size_t pos, std::size_t len, int& out) {
    if (pos + len > text.size()) return false;
    out = 0;
    for (std::size_t i = pos; i < pos + len; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

std::string formatHTTPDate(std::int64_t unixSeconds) {
    using namespace std::chrono;
    sys_seconds t{seconds{unixSeconds}};
    // floor rounds towards the past, so times before 1970 keep a non-negative clock part: -1 gives
    // 31 Dec 1969, 23:59:59.
    auto day = floor<days>(t);
    year_month_day ymd{day};
    hh_mm_ss hms{t - day};
    weekday wd{day};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02u %s %04d %02d:%02d:%02d GMT", kDays[wd.c_encoding()].data(),
                  unsigned(ymd.day()), kMonths[unsigned(ymd.month()) - 1].data(), int(ymd.year()),
                  int(hms.hours().count()), int(hms.minutes().count()), int(hms.seconds().count()));
    return buf;
}

std::optional<std::int64_t> parseHTTPDate(std::string_view text) {
    // "Sun, 06 Nov 1994 08:49:37 GMT": fixed positions.
    if (text.size() != 29 || text.substr(3, 2) != ", " || text.substr(25) != " GMT") return std::nullopt;
    int d = 0, y = 0, hh = 0, mm = 0, ss = 0;
    if (!readNumber(text, 5, 2, d) || !readNumber(text, 12, 4, y) || !readNumber(text, 17, 2, hh) ||
        !readNumber(text, 20, 2, mm) || !readNumber(text, 23, 2, ss))
        return std::nullopt;
    if (text[7] != ' ' || text[11] != ' ' || text[16] != ' ' || text[19] != ':' || text[22] != ':')
        return std::nullopt;
    unsigned month = 0;
    for (unsigned i = 0; i < kMonths.size(); ++i)
        if (text.substr(8, 3) == kMonths[i]) month = i + 1;
    // Second 60 is let through for leap seconds; the sum below carries it into the next minute.
    if (month == 0 || hh > 23 || mm > 59 || ss > 60) return std::nullopt;
    using namespace std::chrono;
    year_month_day ymd{year{y}, std::chrono::month{month}, std::chrono::day{unsigned(d)}};
    if (!ymd.ok()) return std::nullopt;
    // For 06 Nov 1994 08:49:37 this is 9075 days * 86400 + 31777 = 784111777.
    return sys_days{ymd}.time_since_epoch().count() * 86400LL + hh * 3600LL + mm * 60LL + ss;
}

}  // namespace corvane
