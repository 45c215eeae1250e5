/*
 * Checks which drives are offered for searching, and what registry reads give where there is no
 * registry. The mount table test passes fixed text to localMountPoints, so its result does not
 * depend on the machine. The other tests ask the running system, so the drive test checks the form
 * and order of the answer rather than an exact list.
 */
#include <gtest/gtest.h>

#include <regex>

#include "platform/drives.h"
#include "platform/native_path.h"
#include "platform/registry.h"
#include "support/mount_table.h"

namespace corvane {
namespace {

TEST(MountTable, KeepsLocalDisksAfterTheRootInNameOrder) {
    // The fields are device, mount point, file system and options. A space inside a mount point is
    // written as the octal escape \040, which has to be decoded to give "/mnt/Games Disk".
    const std::string mounts =
        "/dev/vda / ext4 rw,relatime 0 0\n"
        "proc /proc proc rw 0 0\n"
        "sysfs /sys sysfs rw 0 0\n"
        "tmpfs /tmp tmpfs rw 0 0\n"
        "/dev/sdb1 /mnt/Games\\040Disk ext4 rw 0 0\n"
        "/dev/nvme0n1p3 /home btrfs rw 0 0\n"
        "/dev/nvme0n1p3 /home btrfs rw 0 0\n"
        "/dev/sdc1 /media/usb vfat rw 0 0\n"
        "/dev/sdd1 /media/win fuseblk rw 0 0\n"
        "/dev/sr0 /media/cdrom iso9660 ro 0 0\n"
        "/dev/sde1 /media/dvd udf ro 0 0\n"
        "/dev/loop3 /snap/core/1 squashfs ro 0 0\n"
        "/dev/loop4 /mnt/image ext4 ro 0 0\n"
        "/dev/zram0 /var/cache ext4 rw 0 0\n"
        "server:/export /mnt/nfs nfs4 rw 0 0\n"
        "//nas/share /mnt/smb cifs rw 0 0\n"
        "sshfs#me@host: /mnt/ssh fuse.sshfs rw 0 0\n"
        "overlay /var/lib/docker/x overlay rw 0 0\n"
        "broken-line-without-fields\n"
        "\n";
    // /home is mounted twice and listed once. Either field can rule a line out: /dev/loop4 and
    // /dev/zram0 hold ext4 but are no disks, while /dev/sde1 looks like a disk but holds udf. The
    // line without fields is passed over.
    EXPECT_EQ(localMountPoints(mounts),
              (std::vector<std::string>{"/", "/home", "/media/usb", "/media/win", "/mnt/Games Disk"}));
    // A container's root is an overlay, yet it is the system's drive.
    EXPECT_EQ(localMountPoints("overlay / overlay rw 0 0\n/dev/vdb /data ext4 rw 0 0"),
              (std::vector<std::string>{"/", "/data"}));
    // The root is listed even when the table names no mounts at all.
    EXPECT_EQ(localMountPoints(""), (std::vector<std::string>{"/"}));
}

TEST(Drives, ListsTheSystemDriveFirstAndOnlyDriveRoots) {
    const auto drives = platform::fixedDrives();
    ASSERT_FALSE(drives.empty());
    if (platform::kNativePathStyle == PathStyle::Windows) {
        // Wine's C: is a fixed drive; roots come in letter order.
        EXPECT_NE(std::find(drives.begin(), drives.end(), "C:\\"), drives.end());
        // The pattern must match the whole string: one capital letter, a colon and a single
        // backslash, as in C:\, so a folder below a root would fail.
        for (const auto& d : drives) EXPECT_TRUE(std::regex_match(d, std::regex("[A-Z]:\\\\"))) << d;
        EXPECT_TRUE(std::is_sorted(drives.begin(), drives.end()));
    } else {
        EXPECT_EQ(drives.front(), "/");
        for (const auto& d : drives) EXPECT_EQ(d.front(), '/') << d;
    }
}

TEST(Registry, LinuxHasNoRegistry) {
    if (platform::kNativePathStyle == PathStyle::Windows) GTEST_SKIP() << "registry_win_test.cpp covers Windows";
    using platform::RegRoot, platform::RegView;
    // The reads answer with an empty list, an empty string and no value, the same as for a key
    // that does not exist, so discovery code can call them on Linux without a check of its own.
    EXPECT_TRUE(platform::regSubkeys(RegRoot::LocalMachine, "SOFTWARE", RegView::Default).empty());
    EXPECT_EQ(platform::regString(RegRoot::CurrentUser, "Software\\Valve\\Steam", "SteamPath", RegView::View32), "");
    EXPECT_EQ(platform::regDword(RegRoot::LocalMachine, "SOFTWARE", "EstimatedSize", RegView::View64), std::nullopt);
}

}  // namespace
}  // namespace corvane
