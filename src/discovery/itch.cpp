/*
 * Reads the caves of itch's butler database and turns each usable one into a Game launched through
 * an itch address. For each database that exists, the query's rows pass through a check that drops
 * malformed ones, and only after the whole read succeeds are the caves matched against the disk.
 * The executable comes from the JSON verdict stored with the cave, and the last played time from a
 * strict timestamp parser with its own calendar arithmetic. Paths taken from the database are
 * checked for shape before they are joined to a folder.
 */
#include "discovery/itch.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "discovery/sqlite_read.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "support/case_fold.h"
#include "support/json_text.h"
#include "support/path_text.h"
#include "support/text.h"

namespace corvane {
namespace {

// "c.*" rather than a list: butler adds columns over the years (the custom
// install folder came late), and a column that is not there is simply absent.
constexpr std::string_view kSelectCaves =
    "SELECT c.*, g.title AS game_title, g.classification AS game_classification, l.path AS location_path "
    "FROM caves AS c LEFT JOIN games AS g ON g.id = c.game_id "
    "LEFT JOIN install_locations AS l ON l.id = c.install_location_id ORDER BY c.id";

bool isAbsolute(std::string_view path) { return isAbsolutePath(path, platform::kNativePathStyle); }

// One row that passed readCave: the folder is absolute and cleaned, the id is fit for an address,
// and size and lastPlayed (Unix seconds) are not negative. The verdict is still raw JSON text.
struct Cave {
    std::string id;
    std::string title;
    std::string folder;
    std::string verdict;
    std::int64_t size = 0;
    std::int64_t lastPlayed = 0;
};

// A cell that is either absent, NULL or text; nothing when it holds another type.
std::optional<std::string> optionalText(const SqliteRow& row, std::string_view column) {
    // Absent and NULL give an empty text, which callers accept; nothing is reserved for a wrong
    // type, on which readCave drops the row.
    if (row.isNull(column)) return std::string();
    if (const auto text = row.text(column)) return std::string(trimSpace(*text));
    return std::nullopt;
}

// One name inside its folder: no separator, not "." or "..".
bool isPlainName(std::string_view name) {
    // Both separators are refused on every system, so a backslash in a name is rejected on Linux
    // too.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string_view::npos;
}

// A relative path below its folder, every element a plain name.
bool isPathBelow(std::string_view path) {
    // The Windows test is made as well as the native one, so "C:\x" is refused on Linux, where it
    // would otherwise count as relative.
    if (path.empty() || isAbsolute(path) || isAbsolutePath(path, PathStyle::Windows)) return false;
    std::size_t start = 0;
    // Splits at either separator. "bin/../x" yields "bin", then "..", and fails. For "a/b" the
    // last part ends at 3, start becomes 4, past the size, and the loop stops.
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part == "..") return false;
        start = end + 1;
    }
    return true;
}

std::optional<Cave> readCave(const SqliteRow& row) {
    const auto id = row.text("id");
    const auto title = row.text("game_title");
    const auto classification = optionalText(row, "game_classification");
    const auto custom = optionalText(row, "custom_install_folder");
    const auto folderName = optionalText(row, "install_folder_name");
    const auto location = optionalText(row, "location_path");
    const auto verdict = optionalText(row, "verdict");
    if (!id || !title || !classification || !custom || !folderName || !location || !verdict) return std::nullopt;
    // A row whose game has no classification is kept; one that names something other than "game"
    // is dropped.
    if (!classification->empty() && *classification != "game") return std::nullopt;

    Cave c;
    c.id = std::string(trimSpace(*id));
    c.title = std::string(trimSpace(*title));
    // A custom folder wins over the install location. If neither form is usable, c.folder stays
    // empty and the absolute test below drops the row, as it does for a relative custom folder.
    if (!custom->empty())
        c.folder = *custom;
    else if (isAbsolute(*location) && isPlainName(*folderName))
        c.folder = platform::joinNative(*location, *folderName);
    // The id goes into an address that the system's handler opens.
    const bool plainID = std::all_of(c.id.begin(), c.id.end(), [](char ch) {
        return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '-' || ch == '_';
    });
    if (c.id.empty() || !plainID || c.title.empty() || !isAbsolute(c.folder)) return std::nullopt;
    c.folder = cleanPath(c.folder, platform::kNativePathStyle);
    c.verdict = *verdict;
    c.size = std::max<std::int64_t>(row.integer("installed_size").value_or(0), 0);
    // The time may be stored as text or as a number of seconds. Text that doesn't parse counts as
    // 0, and the row is still kept.
    if (const auto touched = row.text("last_touched_at"))
        c.lastPlayed = itchTimeSeconds(trimSpace(*touched)).value_or(0);
    else if (const auto seconds = row.integer("last_touched_at"))
        c.lastPlayed = *seconds;
    c.lastPlayed = std::max<std::int64_t>(c.lastPlayed, 0);
    return c;
}

// The verdict's first launch candidate, below the cave's folder as butler
// launches it, else below the folder the verdict was made in.
std::string verdictExecutable(std::string_view verdictText, const std::string& folder) {
    const auto verdict = parseJSONDocument(verdictText);
    if (!verdict || !verdict->is_object()) return {};
    // Only the first candidate is looked at; if its path is missing, not a text or leads out of
    // the folder, the later ones are not tried.
    const auto candidates = verdict->find("candidates");
    if (candidates == verdict->end() || !candidates->is_array() || candidates->empty()) return {};
    const auto& first = candidates->front();
    if (!first.is_object()) return {};
    const auto path = first.find("path");
    if (path == first.end() || !path->is_string()) return {};
    const std::string relative = path->get<std::string>();
    if (!isPathBelow(relative)) return {};

    // The cave's current folder comes first, so the verdict's own basePath matters only when the
    // file isn't found there.
    std::vector<std::string> bases{folder};
    if (const auto base = verdict->find("basePath"); base != verdict->end() && base->is_string())
        if (const std::string text = base->get<std::string>(); isAbsolute(text)) bases.push_back(text);
    for (const std::string& base : bases)
        if (const std::string exe = platform::joinNative(base, relative); platform::isFile(exe)) return exe;
    return {};
}

// Reads exactly count digits, or gives -1 when the text is too short or holds something else.
// Signs and spaces are refused, and 0 remains a valid value.
int digitsAt(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return -1;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
    // Counts years from March, so that a leap day falls at the end of its year; January and
    // February belong to the year before. 1970-01-01 becomes year 1969 with era 4, day of year 306
    // and day of era 135080; 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

}  // namespace

std::optional<std::int64_t> itchTimeSeconds(std::string_view text) {
    const int year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2), day = digitsAt(text, 8, 2);
    const int hour = digitsAt(text, 11, 2), minute = digitsAt(text, 14, 2), second = digitsAt(text, 17, 2);
    // The number tests must stay ahead of the text[...] tests. A second that was read proves at
    // least 19 characters, which makes the fixed positions valid. Second 60 is let through and
    // runs into the next minute.
    if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 60 || text[4] != '-' || text[7] != '-' || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    if (text[10] != 'T' && text[10] != 't' && text[10] != ' ') return std::nullopt;
    // February holds 29 here so that the index stays simple; the leap test then refuses the 29th
    // in ordinary years.
    constexpr int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > kMonthDays[month - 1] || (month == 2 && day == 29 && !leap)) return std::nullopt;

    // A fraction of any length is skipped, not rounded, but a point with no digit after it is
    // refused.
    std::size_t at = 19;
    if (at < text.size() && text[at] == '.') {
        const std::size_t first = ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        if (at == first) return std::nullopt;
    }
    int offset = 0;
    const std::string_view zone = text.substr(at);
    if (zone == "Z" || zone == "z" || zone.empty()) {
        offset = 0;
    } else if (zone.front() == '+' || zone.front() == '-') {
        // Accepts "+02:00" (six characters) and "+0200" (five); the zone must end the text.
        const bool colon = zone.size() == 6 && zone[3] == ':';
        if (zone.size() != (colon ? 6u : 5u)) return std::nullopt;
        const int hours = digitsAt(zone, 1, 2), minutes = digitsAt(zone, colon ? 4 : 3, 2);
        if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) return std::nullopt;
        offset = (hours * 60 + minutes) * 60 * (zone.front() == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    // The offset is subtracted to reach UTC: 12:00 at "+02:00" has offset 7200 and gives 10:00.
    return daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
}

LauncherFind discoverItch(const platform::UserFolders& folders, const LauncherMessage& message) {
    std::vector<std::string> databases;
    if (!folders.config.empty()) databases.push_back(platform::joinNative(folders.config, "itch", "db", "butler.db"));
    if (!folders.home.empty())
        databases.push_back(
            platform::joinNative(folders.home, ".var", "app", "io.itch.itch", "config", "itch", "db", "butler.db"));

    LauncherFind found;
    std::unordered_set<std::string> seen;
    for (const std::string& database : databases) {
        // Only a file that exists is entered in seen, and paths differing just in case count as
        // one database.
        if (!platform::isFile(database) || !seen.insert(foldCase(database)).second) continue;
        if (message) message("Reading the itch library " + database);

        std::vector<Cave> caves;
        const auto read = readSqliteRows(database, kSelectCaves, [&](const SqliteRow& row) {
            if (auto cave = readCave(row)) caves.push_back(std::move(*cave));
        });
        // Caves gathered before a failed read are discarded with it, so a database contributes its
        // whole list or nothing.
        if (!read) continue;

        for (Cave& cave : caves) {
            if (!platform::isDir(cave.folder)) continue;
            Game g;
            g.ID = "itch:" + cave.id;
            g.Name = std::move(cave.title);
            g.Source = "itch.io";
            g.Kind = GameKind::Game;
            // Must run before the folder is moved into the Game on the next line, since it still
            // reads cave.folder. An empty result doesn't drop the title, as launching goes through
            // the address.
            g.Executable = verdictExecutable(cave.verdict, cave.folder);
            g.InstallLocation = std::move(cave.folder);
            // The id needs no escaping because readCave lets through only letters, digits, "-" and
            // "_".
            g.LaunchTarget = "itch://caves/" + cave.id + "/launch";
            g.SizeBytes = cave.size;
            g.LastPlayed = cave.lastPlayed;
            found.games.push_back(std::move(g));
        }
    }
    return found;
}

}  // namespace corvane
