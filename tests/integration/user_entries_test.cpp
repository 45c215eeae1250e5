// Games the user adds by hand and entries the user corrects, through the real
// launcher's API: added, started with their arguments, edited, kept across
// rescans, merged with a scan's find of the same folder, reset and removed.
#include <gtest/gtest.h>

#include <filesystem>

#include "integration/launcher_harness.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/native_path.h"
#include "platform/processes.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// Only the eight signature bytes are real and the rest is zeros, so this passes a check of the
// leading bytes but holds no decodable image. A size below 8 would cut the signature itself.
std::string pngBytes(std::size_t size) {
    std::string bytes("\x89PNG\r\n\x1a\n", 8);
    bytes.resize(size, '\0');
    return bytes;
}

class UserEntries : public ::testing::Test {
protected:
    // Runs before the fixture's members are destroyed, so games still running are ended while the
    // launcher and its folder exist. Tests that leave logFolder_ empty have nothing to end here.
    void TearDown() override {
        for (const auto& line : logLines())
            if (line.contains("pid")) platform::killProcessTree(line["pid"].get<std::int64_t>());
    }

    // A copy of the stand-in game in a folder as a portable game keeps it.
    std::string placeProgram(const std::string& folder) {
        platform::makeDirs(folder);
        const std::string& dir = launcher_.dir().path();
        // Programs of tests that run side by side must not share names.
        const std::string program =
            platform::joinNative(folder, "portable-" + dir.substr(dir.size() - 8) + (kWindows ? ".exe" : ""));
        // copy_file throws when the target exists, so a test can place the program only once in
        // the same folder.
        std::filesystem::copy_file(platform::fsPath(programPath("corvane-test-game")), platform::fsPath(program));
        return program;
    }
    // HOME points into the test's own folder just while the launcher starts, then the test process
    // gets its earlier value back. A failed ASSERT here ends only this helper, not the test that
    // called it.
    void start(bool display = false) {
        const std::string savedHome = platform::getEnv("HOME");
        platform::setEnv("HOME", platform::joinNative(launcher_.dir().path(), "home"));
        launcher_.start({.display = display, .appJson = offlineAppJson()});
        platform::setEnv("HOME", savedHome);
        ASSERT_TRUE(launcher_.waitForPage()) << launcher_.stderrText();
    }
    // Status 0 means that no reply came, so a lost connection fails the caller's status check
    // instead of crashing. A body that does not parse comes back as a null Json.
    std::pair<int, Json> post(const std::string& path, const Json& body) {
        auto res = launcher_.client().Post(path, launcher_.auth(), body.dump(), "application/json");
        if (!res) return {0, Json()};
        return {res->status, parseJSONDocument(res->body).value_or(Json())};
    }
    std::pair<int, Json> get(const std::string& path) {
        auto res = launcher_.client().Get(path, launcher_.auth());
        if (!res) return {0, Json()};
        return {res->status, parseJSONDocument(res->body).value_or(Json())};
    }
    // Sent as plain bytes with no picture type named, so a refusal has to come from the content.
    std::pair<int, Json> upload(const std::string& bytes) {
        auto res = launcher_.client().Post("/api/pictures", launcher_.auth(), bytes, "application/octet-stream");
        if (!res) return {0, Json()};
        return {res->status, parseJSONDocument(res->body).value_or(Json())};
    }
    Json games() { return get("/api/status").second["games"]; }
    // The first match wins; a null Json means no game has that name, which callers can tell with
    // is_object().
    Json gameNamed(const std::string& name) {
        for (const auto& g : games())
            if (g["name"] == name) return g;
        return Json();
    }
    // Reads the library from disk instead of asking the launcher, so tests can check what was
    // really saved, including fields that they do not look for in the status reply.
    Json stored() {
        return parseJSONDocument(readText(platform::joinNative(launcher_.dataDir(), "library.json"))).value_or(Json());
    }
    std::vector<Json> logLines() const {
        std::vector<Json> lines;
        if (logFolder_.empty()) return lines;
        const std::string log = readText(platform::joinNative(logFolder_, "test-game.log"));
        // Only lines that already end in a newline are parsed, so one the game is still writing
        // waits for the next call. With {"a":1}, a newline and then {"b", the first newline is at
        // 7, the search goes on from 8, finds none and one line is returned.
        for (std::size_t at = 0, nl; (nl = log.find('\n', at)) != std::string::npos; at = nl + 1)
            if (auto line = parseJSONDocument(log.substr(at, nl - at))) lines.push_back(*line);
        return lines;
    }

    LauncherHarness launcher_;
    // Where the started game leaves test-game.log. While it is empty, logLines() returns nothing.
    std::string logFolder_;
};

// Follows one entry through its whole life, so the order of the steps matters: the id from the add
// is used by every later request, and stored()[0] is the right entry because the library holds
// just one.
TEST_F(UserEntries, AnAddedGameStartsWithItsArgumentsAndIsEditedKeptAndRemovedForGood) {
    const std::string program = placeProgram(launcher_.dir().sub("Portable/Space Rocks"));
    logFolder_ = launcher_.dir().sub("Portable/Space Rocks/bin");
    // Must exist before the add, which refuses a missing start folder. The game is started in it,
    // and logLines() reads the log from there.
    platform::makeDirs(logFolder_);
    start();
    ASSERT_EQ(post("/api/consent", {{"allow", true}}).first, 200);

    // What the dialog refuses, each with the reason it shows.
    struct Refused {
        Json body;
        std::string error;
    };
    // Each row has one thing wrong. The first four vary the program: empty, missing, relative and
    // a folder; the last two use the valid program, so only the start folder or the banner can be
    // the cause. The last banner is a path where the value returned by an upload belongs.
    const Refused refused[] = {
        {{{"program", ""}}, "Choose the program that starts the game."},
        {{{"program", launcher_.dir().sub("Portable/none.exe")}},
         "This program does not exist or cannot be run: " + launcher_.dir().sub("Portable/none.exe")},
        {{{"program", "portable.exe"}}, "This program does not exist or cannot be run: portable.exe"},
        {{{"program", launcher_.dir().sub("Portable")}},
         "This program does not exist or cannot be run: " + launcher_.dir().sub("Portable")},
        {{{"program", program}, {"start_in", launcher_.dir().sub("Portable/nowhere")}},
         "The folder to start in does not exist: " + launcher_.dir().sub("Portable/nowhere")},
        {{{"program", program}, {"banner", "../../library.json"}}, "The picture was not uploaded."},
    };
    for (const auto& r : refused) {
        auto [status, body] = post("/api/games/add", r.body);
        EXPECT_EQ(status, 400) << r.body.dump();
        EXPECT_EQ(body["error"], r.error);
    }
    // At 4021 bytes this is about as long as the 4096-byte picture accepted below, so its length
    // cannot be why it is refused.
    auto [notPicture, notPictureBody] = upload("<svg onload=alert(1)>" + std::string(4000, ' '));
    EXPECT_EQ(notPicture, 400);
    EXPECT_EQ(notPictureBody["error"], "This file is not a JPEG, PNG, WebP or GIF picture.");
    // 16 << 20 is 16777216 bytes and this is 10 more. The signature is valid, so only the size can
    // be at fault.
    auto [tooLarge, tooLargeBody] = upload(pngBytes((16u << 20) + 10));
    EXPECT_EQ(tooLarge, 400);
    EXPECT_EQ(tooLargeBody["error"], "The picture is larger than 16 MB.");
    // No refused request may leave an entry behind.
    EXPECT_TRUE(games().empty());

    // Added with a banner, its name from the program's file name.
    auto [uploaded, picture] = upload(pngBytes(4096));
    ASSERT_EQ(uploaded, 200) << picture.dump();
    auto [added, addedBody] = post("/api/games/add", {{"name", ""}, {"program", program},
                                                      {"arguments", "exit \"two words\""}, {"start_in", logFolder_},
                                                      {"banner", picture["picture"]}});
    ASSERT_EQ(added, 200) << addedBody.dump();
    const std::string id = addedBody["id"];
    // The stem drops .exe on Windows; elsewhere the placed program has no extension to drop.
    const std::string stem = std::filesystem::path(program).stem().string();
    EXPECT_EQ(addedBody["name"], stem);
    Json game = gameNamed(stem);
    EXPECT_EQ(game["source"], "Added by you");
    EXPECT_EQ(game["has_banner"], true);
    EXPECT_EQ(game["installed"], true);

    // Started as an argument list in the folder the user chose, never through a shell.
    ASSERT_EQ(post("/api/launch", {{"id", id}}).first, 200);
    // The launch reply can arrive before the game has written its log, so this polls. The ASSERT
    // also guards front() below, which needs at least one line.
    ASSERT_TRUE(waitUntil([&] { return !logLines().empty(); }, 15s));
    const Json run = logLines().front();
    // The quotes group the two words into one argument and are not passed on themselves.
    EXPECT_EQ(run["args"], Json::array({"exit", "two words"}));
    // Both sides are made canonical because the same folder can be spelled in two ways, for
    // example through a link in the temporary path.
    EXPECT_EQ(std::filesystem::canonical(platform::fsPath(run["cwd"].get<std::string>())),
              std::filesystem::canonical(platform::fsPath(logFolder_)));

    // Edited: the dialog's values, then a new name and a new banner.
    auto [formStatus, form] = get("/api/games/edit?id=" + id);
    ASSERT_EQ(formStatus, 200);
    EXPECT_EQ(form["program"], program);
    EXPECT_EQ(form["arguments"], "exit \"two words\"");
    EXPECT_EQ(form["start_in"], logFolder_);
    EXPECT_EQ(form["added"], true);
    // No scan has found this game, so there are no found values to go back to; the reset further
    // down is answered with 409 for the same entry.
    EXPECT_EQ(form["can_reset"], false);
    // Read before the edit, which replaces the stored path.
    const std::string firstBanner = stored()[0]["banner_path"];
    // Half the size of the first picture, so the length of the served banner shows below which of
    // the two is in use.
    auto [uploaded2, picture2] = upload(pngBytes(2048));
    ASSERT_EQ(uploaded2, 200);
    form["name"] = "Space Rocks";
    form["banner"] = picture2["picture"];
    auto [saved, savedBody] = post("/api/games/edit", form);
    ASSERT_EQ(saved, 200) << savedBody.dump();
    EXPECT_FALSE(platform::isFile(firstBanner));  // the user's earlier picture is not left behind
    // An edit checks the program as an add does. The name sent with it must not stick either: the
    // entry is still looked up as Space Rocks after the rescan.
    EXPECT_EQ(post("/api/games/edit", {{"id", id}, {"name", "X"}, {"program", "relative"}}).first, 400);
    EXPECT_EQ(post("/api/games/reset", {{"id", id}}).first, 409);

    // A rescan that finds nothing of it keeps it as the user made it.
    launcher_.scanToEnd();
    game = gameNamed("Space Rocks");
    ASSERT_TRUE(game.is_object()) << games().dump();
    EXPECT_EQ(game["has_banner"], true);
    // The token travels in the address here, without the headers of auth() that the other requests
    // carry.
    auto asset = launcher_.client().Get("/api/asset?kind=banner&id=" + id + "&token=" + launcher_.token);
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->status, 200);
    EXPECT_EQ(asset->body.size(), 2048u);

    // Removed for good: restoring removed entries and a rescan do not bring it back.
    const std::string banner = stored()[0]["banner_path"];
    ASSERT_EQ(post("/api/remove", {{"id", id}}).first, 200);
    EXPECT_TRUE(games().empty());
    EXPECT_FALSE(platform::isFile(banner));
    ASSERT_EQ(post("/api/restore-removed", Json::object()).first, 200);
    launcher_.scanToEnd();
    EXPECT_TRUE(games().empty());
    EXPECT_TRUE(stored().empty());
}

TEST_F(UserEntries, TheFolderBrowserListsFoldersAndProgramsOnly) {
    const std::string folder = launcher_.dir().sub("Portable/Browse");
    const std::string program = placeProgram(folder);
    platform::makeDirs(platform::joinNative(folder, "Saves"));
    // The third item in the folder and the one that must be missing from the two listed entries.
    writeText(platform::joinNative(folder, "notes.txt"), "text");
    start();
    auto [rootsStatus, roots] = get("/api/browse");
    ASSERT_EQ(rootsStatus, 200);
    EXPECT_FALSE(roots["entries"].empty());
    // Without a path the reply holds the places to start from, which lie in no folder, so its own
    // path is empty.
    EXPECT_EQ(roots["path"], "");
    auto [status, listing] = get("/api/browse?path=" + httplib::detail::encode_query_param(folder));
    ASSERT_EQ(status, 200) << listing.dump();
    ASSERT_EQ(listing["entries"].size(), 2u) << listing.dump();
    // The folder is expected ahead of the program, so the checks can go by position.
    EXPECT_EQ(listing["entries"][0]["name"], "Saves");
    EXPECT_EQ(listing["entries"][0]["folder"], true);
    EXPECT_EQ(listing["entries"][1]["folder"], false);
    EXPECT_EQ(std::filesystem::canonical(platform::fsPath(listing["entries"][1]["path"].get<std::string>())),
              std::filesystem::canonical(platform::fsPath(program)));
    EXPECT_EQ(get("/api/browse?path=" + httplib::detail::encode_query_param(folder + "/missing")).first, 404);
    // Without the session token nothing is listed.
    auto refused = launcher_.client().Get("/api/browse?path=" + httplib::detail::encode_query_param(folder));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
}

#ifndef _WIN32
// Where the desktop has a file dialog (zenity here, played by a script), the
// page may choose the program with it; without a display it is not offered.
TEST_F(UserEntries, TheDesktopsFileDialogChoosesTheProgramWhereThereIsOne) {
    // Only the path matters: no game.sh is written, and the reply must still carry what the dialog
    // printed.
    const std::string chosen = launcher_.dir().sub("Portable/Chosen/game.sh");
    const std::string args = launcher_.dir().sub("zenity.args"), cancel = launcher_.dir().sub("cancel");
    const std::string zenity = launcher_.dir().sub("bin/zenity");
    // The script writes its arguments one per line to a file, then exits with 1 if the cancel file
    // exists, else prints the chosen path. The paths stand in single quotes, so they must not
    // contain one.
    writeText(zenity, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + args + "'\n[ -e '" + cancel + "' ] && exit 1\necho '" +
                          chosen + "'\n");
    std::filesystem::permissions(platform::fsPath(zenity), std::filesystem::perms::owner_all);
    start(true);
    EXPECT_EQ(get("/api/file-dialog").second["available"], true);
    auto [status, reply] = post("/api/file-dialog", {{"start", launcher_.dir().path()}});
    ASSERT_EQ(status, 200) << reply.dump();
    EXPECT_EQ(reply["path"], chosen);
    EXPECT_EQ(reply["cancelled"], false);
    // The slash at the end makes zenity open that folder instead of selecting it within its
    // parent.
    EXPECT_EQ(readText(args), "--file-selection\n--title=Choose the program\n--filename=" + launcher_.dir().path() + "/\n");
    // From here on the same script acts as a dialog the user closed; zenity too exits with 1 then.
    // Cancelling is still a 200 reply, with an empty path.
    writeText(cancel, "");
    std::tie(status, reply) = post("/api/file-dialog", Json::object());
    ASSERT_EQ(status, 200);
    EXPECT_EQ(reply["path"], "");
    EXPECT_EQ(reply["cancelled"], true);
}

TEST_F(UserEntries, WithoutADisplayNoFileDialogIsOffered) {
    start(false);
    EXPECT_EQ(get("/api/file-dialog").second["available"], false);
    EXPECT_EQ(post("/api/file-dialog", Json::object()).first, 503);
}

// A Steam library that later holds the folder of a game the user added: the
// scan's find and the user's entry become one, with the user's choices, and
// a reset brings back what Steam says.
TEST_F(UserEntries, AScanThatFindsTheSameFolderKeepsOneEntryWithTheUsersChoices) {
    // Lies below the home folder that start() gives the launcher as HOME, where the scan looks for
    // Steam.
    const std::string steam = launcher_.dir().sub("home/.steam/steam");
    const std::string folder = platform::joinNative(steam, "steamapps", "common", "Hover Race");
    const std::string program = placeProgram(folder);
    start();
    ASSERT_EQ(post("/api/consent", {{"allow", true}}).first, 200);
    auto [added, addedBody] = post("/api/games/add", {{"name", "Hover Race (mine)"}, {"program", program}});
    ASSERT_EQ(added, 200) << addedBody.dump();

    // Written only after the add, so the user's entry is there first. The installdir below
    // steamapps/common names the very folder that holds the added program, which is what joins the
    // two.
    writeText(platform::joinNative(steam, "steamapps", "appmanifest_4242.acf"),
              "\"AppState\"\n{\n\t\"appid\"\t\t\"4242\"\n\t\"name\"\t\t\"Hover Race\"\n\t\"installdir\"\t\t\"Hover Race\"\n"
              "\t\"SizeOnDisk\"\t\t\"0\"\n}\n");
    launcher_.scanToEnd();
    Json list = games();
    ASSERT_EQ(list.size(), 1u) << list.dump();
    EXPECT_EQ(list[0]["name"], "Hover Race (mine)");
    EXPECT_EQ(list[0]["source"], "Steam");
    Json file = stored();
    ASSERT_EQ(file.size(), 1u);
    // The source is now Steam, yet the game still starts with the user's program; Steam's own name
    // is kept beside it as found_name.
    EXPECT_EQ(file[0]["launch_target"], program);
    EXPECT_EQ(file[0]["found_name"], "Hover Race");

    // Kept over the next scan, then undone.
    launcher_.scanToEnd();
    list = games();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["name"], "Hover Race (mine)");
    auto [form, formBody] = get("/api/games/edit?id=" + list[0]["id"].get<std::string>());
    ASSERT_EQ(form, 200);
    // Unlike a game known only from the user, this entry has the scan's values beneath the user's,
    // so it can be reset.
    EXPECT_EQ(formBody["can_reset"], true);
    ASSERT_EQ(post("/api/games/reset", {{"id", list[0]["id"]}}).first, 200);
    list = games();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["name"], "Hover Race");
    // The target is built from the appid in the manifest, 4242, and replaces the user's program.
    EXPECT_EQ(stored()[0]["launch_target"], "steam://rungameid/4242");
}
#endif

}  // namespace
}  // namespace corvane::test
