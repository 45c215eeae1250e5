/*
 * Turns scan, update and account states into JSON and compares the compact text exactly, so a
 * renamed, moved, added or dropped key makes its case fail.
 */
#include <gtest/gtest.h>

#include "cloud/account_view.h"
#include "discovery/scan_state.h"
#include "support/json_text.h"
#include "update/update_state.h"

namespace corvane {
namespace {

// The page reads these rows as they are: key order and the keys left out
// are part of the reply.
TEST(PolledRows, KeepTheirKeysOrderAndOmissions) {
    // row is built along with the table, so the loop only has to write it out and compare.
    struct Case {
        const char* name;
        Json row;
        std::string_view text;
    };
    // Scan and account rows keep their empty and zero values, while an update row leaves out empty
    // texts and a false installing. Scan keys have an order of their own; account keys are
    // alphabetical, so "kim", second in the struct, comes next to last in the text.
    const Case cases[] = {
        {"scan, running", toJson(ScanState{true, 42, "Steam", "Library folders", "C:\\Games", 7}),
         R"({"scanning":true,"percent":42,"phase":"Steam","detail":"Library folders","current":"C:\\Games","games_found":7})"},
        {"scan, empty", toJson(ScanState{}),
         R"({"scanning":false,"percent":0,"phase":"","detail":"","current":"","games_found":0})"},
        {"update, nothing found", toJson(UpdateState{}), R"({"available":false})"},
        {"update, a failed check", toJson(UpdateState{.Error = "offline"}), R"({"available":false,"error":"offline"})"},
        {"update, installing",
         toJson(UpdateState{true, "2.1.0", "https://u.example/p.zip", "ab12", "Fixes", true, ""}),
         R"({"available":true,"version":"2.1.0","url":"https://u.example/p.zip","sha256":"ab12","notes":"Fixes","installing":true})"},
        {"account, none", toJson(AccountView{}),
         R"({"account_id":"","avatar_url":"","last_sync":0,"registered":false,"sync_error":"","username":"","website_url":""})"},
        {"account, registered",
         toJson(AccountView{"CL-Acc-1", "kim", "a.png", true, 1700000000, "", "https://site.example"}),
         R"({"account_id":"CL-Acc-1","avatar_url":"a.png","last_sync":1700000000,"registered":true,"sync_error":"","username":"kim","website_url":"https://site.example"})"},
    };
    // EXPECT goes on after a mismatch, so one run names every row that differs.
    for (const auto& c : cases) EXPECT_EQ(compactJSON(c.row), c.text) << c.name;
}

}  // namespace
}  // namespace corvane
