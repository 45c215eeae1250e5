// The device secret at rest against a real keyring: run through
// scripts/keyring-env.sh, which starts a private session bus and
// gnome-keyring for these tests alone.
#include <gtest/gtest.h>

#include "cloud/account.h"
#include "platform/env.h"
#include "platform/secret_store.h"
#include "support/test_support.h"

namespace corvane {
namespace {

class Keyring : public ::testing::Test {
protected:
    void SetUp() override {
        if (platform::getEnv("DBUS_SESSION_BUS_ADDRESS").empty())
            GTEST_SKIP() << "no session bus; run through scripts/keyring-env.sh";
    }
    test::TempDir dir_;
};

TEST_F(Keyring, SealedSecretLivesInTheKeyringOnly) {
    const std::string secret(96, '7');
    auto sealed = platform::sealSecret(secret, "slot-a");
    ASSERT_TRUE(sealed);
    EXPECT_EQ(*sealed, "keyring:slot-a");
    EXPECT_EQ(platform::openSealedSecret(*sealed).value_or(""), secret);
    // Sealing again under the slot replaces the stored secret.
    ASSERT_TRUE(platform::sealSecret(std::string(96, '8'), "slot-a"));
    EXPECT_EQ(platform::openSealedSecret("keyring:slot-a").value_or(""), std::string(96, '8'));
    EXPECT_FALSE(platform::openSealedSecret("keyring:no-such-slot"));
}

TEST_F(Keyring, AccountFileHoldsNoSecretAndACopyElsewhereGetsANewOne) {
    const std::string path = dir_.sub("a/account.json");
    AccountStore store(path);
    const LocalAccount a = ensureLocalAccount(store);
    const std::string text = test::readText(path);
    EXPECT_EQ(text.find(a.DeviceSecret), std::string::npos);
    EXPECT_NE(text.find("\"keyring:"), std::string::npos);
    AccountStore reread(path);
    EXPECT_EQ(ensureLocalAccount(reread).DeviceSecret, a.DeviceSecret);

    // The same file where the keyring has no item for it: a copy taken to
    // another user's keyring.
    std::string copied = text;
    const auto at = copied.find("keyring:") + 8;
    copied.replace(at, 32, std::string(32, '0'));
    const std::string other = dir_.sub("b/account.json");
    test::writeText(other, copied);
    AccountStore elsewhere(other);
    const LocalAccount b = ensureLocalAccount(elsewhere);
    EXPECT_EQ(b.AccountID, a.AccountID);
    EXPECT_NE(b.DeviceSecret, a.DeviceSecret);
    EXPECT_EQ(b.DeviceSecret.size(), 96u);
}

TEST_F(Keyring, WithoutABusTheSecretStaysInTheFile) {
    test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "");
    test::ScopedEnv runtime("XDG_RUNTIME_DIR", "");
    auto sealed = platform::sealSecret(std::string(40, 'f'), "slot-b");
    ASSERT_TRUE(sealed);
    EXPECT_EQ(*sealed, "file:" + std::string(40, 'f'));
    EXPECT_EQ(platform::openSealedSecret(*sealed).value_or(""), std::string(40, 'f'));
}

}  // namespace
}  // namespace corvane
