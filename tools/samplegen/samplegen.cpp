// zub-samplegen: writes the small "ZubDOS v6" sample collection that the tests and `./zub run`
// convert. Everything it writes is fixed: the same inputs always give the same bytes, and every
// file and archive entry carries the time 1994-06-01 12:00:00 (local time, like ZIP entry times).
//
// usage: zub-samplegen <collection folder> <folder of the assembled .COM programs>
//                      <work folder> <genisoimage>
//
// The collection folder is replaced as a whole. The game archives themselves keep the time at
// which they were written, since the build tracks them as outputs.

#include "samplefiles.h"

#include "collectionwriter.h"
#include "base/platform.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <exception>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using samplefiles::sampleTime;
using zubcollection::dosText;
using zubcollection::readFile;
using zubcollection::Rgb;
using zubcollection::writeFile;

// A game archive: every entry carries the sample time.
class SampleArchive : public zubcollection::StampedZip {
public:
    // The base class gets the sample time once, here, so the code that fills an archive through
    // text() and copy() never has to pass a time itself.
    SampleArchive(const fs::path& archive, const fs::path& stage) : StampedZip(archive, stage, sampleTime()) {}
};

// ---- The CD image ------------------------------------------------------------------------------

void runTool(const std::vector<std::string>& args) {
    // Runs a program to its end, echoing its lines as they come. args[0] is the program itself and
    // names it in the failure message, so the list must not be empty.
    zub::ChildProcess child(args);
    const std::vector<std::string> errors =
        child.readLines([](const std::string& line) { std::cout << line << '\n'; });
    // The output is read to its end before the status is asked for: a child whose output nobody
    // takes could block and never exit.
    const int status = child.wait();
    if (status != 0) {
        // The collected lines travel inside the exception, indented below the status, so that the
        // single message main prints also says why the tool failed.
        std::string message = args[0] + " failed with status " + std::to_string(status);
        for (const std::string& line : errors) message += "\n  " + line;
        throw std::runtime_error(message);
    }
    // A tool that succeeded may still have had something to say; those lines are passed on without
    // failing the run.
    for (const std::string& line : errors) std::cerr << line << '\n';
}

// genisoimage stamps the volume with the time it runs; pin the creation, modification and
// effective dates of the primary volume descriptor to the sample time.
void pinVolumeDates(const fs::path& image) {
    // ISO 9660 keeps the first 16 sectors free for the system, so the primary volume descriptor
    // starts at byte 16 * 2048 = 32768.
    constexpr std::size_t sector = 2048;
    constexpr std::size_t descriptor = 16 * sector;
    // Offsets within the descriptor, counted from 0. The date fields are 17 bytes long and follow
    // one another: creation at 813, modification at 830, expiration at 847, effective at 864. The
    // expiration date is left as it is.
    constexpr std::array<std::size_t, 3> dateFields = {813, 830, 864};
    std::string bytes = readFile(image);
    // The size is tested first, so the reads behind it stay inside the string: at least 32768 +
    // 2048 = 34816 bytes are needed. Type 1 followed by "CD001" marks a primary volume descriptor.
    if (bytes.size() < descriptor + sector || bytes[descriptor] != 1 ||
        bytes.compare(descriptor + 1, 5, "CD001") != 0)
        throw std::runtime_error(image.string() + " has no ISO 9660 primary volume descriptor");
    // Sixteen digits: year, month, day, hour, minute, second and hundredths. The replacement is as
    // long as what it replaces, so nothing behind it moves; the field's seventeenth byte, the
    // offset from GMT, is not touched.
    for (const std::size_t field : dateFields) bytes.replace(descriptor + field, 16, "1994060112000000");
    writeFile(image, bytes);
}

// The data track of "Crystal Disc": an ISO 9660 image (2048-byte sectors) holding CRYSTAL.COM.
fs::path buildCrystalDisc(const fs::path& comDir, const fs::path& workDir, const std::string& genisoimage) {
    // The staging folder becomes the root of the disc, so whatever lies in it ends up in the
    // image.
    const fs::path root = workDir / "crystal-cd";
    const fs::path image = workDir / "crystal.iso";
    // Files left by an earlier run would otherwise be put on the disc too and change its bytes.
    fs::remove_all(root);
    fs::create_directories(root);
    fs::copy_file(comDir / "CRYSTAL.COM", root / "CRYSTAL.COM");
    writeFile(root / "README.TXT", dosText({
                                       "CRYSTAL DISC - L'ECLAT PERDU",
                                       "",
                                       "Install the loader on drive C: first, then start the game",
                                       "from this disc with D:\\CRYSTAL.COM.",
                                   }));
    // genisoimage records the files' own times in the image, so they are set before it runs. The
    // folder comes last because creating files in it changes its time.
    zub::setModificationTime(root / "CRYSTAL.COM", sampleTime());
    zub::setModificationTime(root / "README.TXT", sampleTime());
    zub::setModificationTime(root, sampleTime());
    // The volume names are given explicitly and -no-pad leaves off the padding at the end of the
    // image, so what remains variable is the volume's own dates, which the next call fixes.
    runTool({genisoimage, "-quiet", "-no-pad", "-sysid", "DOS", "-V", "CRYSTAL_DISC", "-A", "CRYSTAL DISC",
             "-publisher", "CRYSTAL BAY INTERACTIVE", "-o", image.string(), root.string()});
    pinVolumeDates(image);
    return image;
}

// ---- The floppy images -------------------------------------------------------------------------

// A 1.44 MB FAT12 floppy: 2880 sectors of 512 bytes, one sector per cluster, a boot sector, two
// FATs of 9 sectors, a root folder of 224 entries (14 sectors), then the data from sector 33 on.
constexpr std::size_t kFloppySector = 512;
// 2880 * 512 = 1474560 bytes, the size of the whole image.
constexpr std::size_t kFloppySectors = 2880;
// Sector 0 is the boot sector, the one reserved sector, so the first FAT follows at sector 1.
constexpr std::size_t kFloppyFatStart = 1;
// Nine sectors are 4608 bytes, room for 3072 entries of 12 bits. The disk needs 2849: 2847 data
// clusters and the two reserved entries.
constexpr std::size_t kFloppyFatSectors = 9;
// 1 + 2 * 9 = 19, directly behind the second FAT.
constexpr std::size_t kFloppyRootStart = kFloppyFatStart + 2 * kFloppyFatSectors;
constexpr std::size_t kFloppyRootEntries = 224;
// A folder entry takes 32 bytes, so 224 * 32 / 512 = 14 sectors, and the data starts at 19 + 14 =
// 33.
constexpr std::size_t kFloppyDataStart = kFloppyRootStart + kFloppyRootEntries * 32 / kFloppySector;

// Writes the lowest byte first, as FAT structures want it: 2880 is 0x0B40 and becomes 40 0B with a
// width of 2. The bytes must already exist in the string, as nothing is appended, and the width
// may be at most 4.
void putLe(std::string& bytes, std::size_t at, unsigned value, int width) {
    for (int i = 0; i < width; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The boot sector of a data floppy: the parameter block, and code that only halts.
std::string dataFloppyBootSector(const std::string& label) {
    // Starting from zeros leaves the fields not set below, such as the hidden sectors and the
    // drive number, at 0.
    std::string sector(kFloppySector, '\0');
    // A short jump over the parameter block: its two bytes plus 0x3C (60) lead to offset 62, where
    // the code is placed. The third byte is a NOP that fills the field.
    sector.replace(0, 3, "\xEB\x3C\x90");
    sector.replace(3, 8, "ZUBDOS  ");
    // From here to offset 27 the block describes the layout that fat12Floppy builds: bytes per
    // sector, sectors per cluster, reserved sectors, FAT copies, root entries, total sectors,
    // media byte, sectors per FAT, sectors per track and heads. Change the constants and these
    // fields together, or DOS looks for the files in the wrong place.
    putLe(sector, 11, kFloppySector, 2);
    putLe(sector, 13, 1, 1);
    putLe(sector, 14, 1, 2);
    putLe(sector, 16, 2, 1);
    putLe(sector, 17, kFloppyRootEntries, 2);
    putLe(sector, 19, kFloppySectors, 2);
    // The media byte of a 1.44 MB floppy. It must equal the low byte of FAT entry 0, which
    // fat12Floppy sets to 0xFF0.
    putLe(sector, 21, 0xF0, 1);
    putLe(sector, 22, kFloppyFatSectors, 2);
    // 18 sectors per track and 2 heads make 2880 / 36 = 80 tracks.
    putLe(sector, 24, 18, 2);
    putLe(sector, 26, 2, 2);
    // This mark says that the serial number, the label and the file system name follow at offsets
    // 39, 43 and 54.
    putLe(sector, 38, 0x29, 1);
    // Formatting tools usually derive the serial number from the clock; a constant keeps the image
    // the same from run to run.
    putLe(sector, 39, 0x19940601, 4);
    std::string paddedLabel = label;
    // The label field has exactly 11 bytes. resize pads a shorter label with spaces and cuts a
    // longer one, so the replace below cannot shift the rest of the sector.
    paddedLabel.resize(11, ' ');
    sector.replace(43, 11, paddedLabel);
    sector.replace(54, 8, "FAT12   ");
    // The jump ends at offset 66 and goes back 3 bytes to 63, the hlt, so the processor halts
    // again should something wake it.
    sector.replace(62, 4, "\xFA\xF4\xEB\xFD"); // cli, then hlt for ever
    // The signature 55 AA in the last two bytes is what a BIOS looks for in a boot sector.
    sector[510] = '\x55';
    sector[511] = '\xAA';
    return sector;
}

// A floppy image holding the given files (8.3 names in upper case) in its root folder, every one
// dated with the sample time. The boot sector must carry the parameter block above.
std::string fat12Floppy(const std::string& bootSector, const std::vector<std::pair<std::string, std::string>>& files,
                        const std::string& label) {
    // A sector of another length would make the replace below shift everything behind it. This
    // matters most for BOOTME.BIN, which is read from disk.
    if (bootSector.size() != kFloppySector) throw std::runtime_error("a boot sector has 512 bytes");
    // The zeros carry meaning: a root entry that starts with 0 ends the folder listing, and a FAT
    // entry of 0 is a free cluster.
    std::string image(kFloppySector * kFloppySectors, '\0');
    image.replace(0, kFloppySector, bootSector);

    // The FAT is built once on its own and copied to both of its places at the end, so the two
    // copies cannot differ.
    std::string fat(kFloppyFatSectors * kFloppySector, '\0');
    // Two 12-bit entries share three bytes. Cluster 2 starts at byte 3 and fills it and the low
    // half of byte 4; cluster 3 takes the high half of byte 4 and all of byte 5. The masks keep
    // the neighbour's half, so entries can be set in any order.
    const auto setCluster = [&fat](std::size_t cluster, unsigned value) {
        const std::size_t at = cluster * 3 / 2;
        if (cluster % 2 == 0) {
            fat[at] = static_cast<char>(value & 0xFF);
            fat[at + 1] = static_cast<char>((static_cast<unsigned char>(fat[at + 1]) & 0xF0) | ((value >> 8) & 0x0F));
        } else {
            // For an odd cluster the low four bits go into the upper half of the shared byte:
            // cluster 3 with 0xFFF turns byte 4 from 00 into F0 and byte 5 into FF.
            fat[at] = static_cast<char>((static_cast<unsigned char>(fat[at]) & 0x0F) | ((value << 4) & 0xF0));
            fat[at + 1] = static_cast<char>((value >> 4) & 0xFF);
        }
    };
    setCluster(0, 0xFF0); // the media descriptor
    // Entries 0 and 1 stand for no cluster, which is why data starts at cluster 2. Together they
    // give the bytes F0 FF FF at the start of the FAT.
    setCluster(1, 0xFFF);

    // DOS date and time of 1994-06-01 12:00:00.
    constexpr unsigned dosTime = 12u << 11;
    // The year since 1980 goes into the top seven bits, the month into four and the day into five:
    // 14 * 512 + 6 * 32 + 1 = 7361. The time likewise holds the hour in its top five bits.
    constexpr unsigned dosDate = ((1994u - 1980u) << 9) | (6u << 5) | 1u;
    // A byte position, 19 * 512 = 9728 at first, which dirEntry moves on with every call. The
    // order of the calls is thus the order in the folder.
    std::size_t entry = kFloppyRootStart * kFloppySector;
    const auto dirEntry = [&](const std::string& name83, unsigned char attributes, std::size_t cluster,
                              std::size_t size) {
        // The name must have exactly 11 bytes, without the dot; any other length would change the
        // size of the image. Fields not written here stay 0.
        image.replace(entry, 11, name83);
        image[entry + 11] = static_cast<char>(attributes);
        putLe(image, entry + 22, dosTime, 2);
        putLe(image, entry + 24, dosDate, 2);
        putLe(image, entry + 26, static_cast<unsigned>(cluster), 2);
        putLe(image, entry + 28, static_cast<unsigned>(size), 4);
        // The label takes the first of the 224 entries, so a caller may pass at most 223 files.
        entry += 32;
    };
    std::string paddedLabel = label;
    paddedLabel.resize(11, ' ');
    // Attribute 0x08 marks the volume label, which has neither a cluster nor a size.
    dirEntry(paddedLabel, 0x08, 0, 0);

    // Cluster 2 is the first data cluster and lies in sector 33. The files are laid out one behind
    // the other from there, and together they may need at most 2847 clusters.
    std::size_t cluster = 2;
    for (const auto& [name, content] : files) {
        const std::size_t dot = name.find('.');
        // "QUEST.COM" becomes "QUEST   COM": the name is padded to 8 characters and the extension
        // to 3. Longer parts are cut, and a name without a dot gets a blank extension.
        std::string name83 = name.substr(0, dot);
        name83.resize(8, ' ');
        std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
        extension.resize(3, ' ');
        // Rounded up: 512 bytes take one cluster, 513 take two and an empty file takes none.
        const std::size_t clusters = (content.size() + kFloppySector - 1) / kFloppySector;
        // 0x20 is the archive attribute of a normal file. An empty file owns no cluster, and FAT
        // wants 0 as its first cluster then.
        dirEntry(name83 + extension, 0x20, clusters == 0 ? 0 : cluster, content.size());
        for (std::size_t i = 0; i < clusters; ++i) {
            // Each cluster names the next and the last one holds 0xFFF. A file of 1100 bytes
            // starting at cluster 2 gives 2 -> 3, 3 -> 4 and 4 -> 0xFFF.
            setCluster(cluster + i, i + 1 == clusters ? 0xFFF : static_cast<unsigned>(cluster + i + 1));
            // The 2 is taken off because cluster numbers start there: cluster 2 gives sector 33,
            // byte 16896.
            const std::size_t at = (kFloppyDataStart + cluster + i - 2) * kFloppySector;
            // The length replaced equals the length written, also for the short last piece: 1100
            // bytes go in as 512, 512 and 76. The image keeps its size and the rest of the last
            // sector stays zero.
            image.replace(at, std::min(kFloppySector, content.size() - i * kFloppySector),
                          content.substr(i * kFloppySector, kFloppySector));
        }
        cluster += clusters;
    }
    // The copies go to sectors 1 and 10, after the loop has entered every file's chain.
    for (std::size_t copy = 0; copy < 2; ++copy)
        image.replace((kFloppyFatStart + copy * kFloppyFatSectors) * kFloppySector, fat.size(), fat);
    return image;
}

// The first disk of "Floppy Quest": QUEST.COM and a read-me.
fs::path buildQuestFloppy(const fs::path& comDir, const fs::path& workDir) {
    // The label is given twice because a FAT disk stores it twice, in the boot sector and as the
    // root folder's first entry. It fills the 11 characters exactly.
    const fs::path image = workDir / "quest.ima";
    writeFile(image, fat12Floppy(dataFloppyBootSector("QUEST DISK1"),
                                 {{"QUEST.COM", readFile(comDir / "QUEST.COM")},
                                  {"README.TXT", dosText({"FLOPPY QUEST - DISK 1", "",
                                                          "Start the game with A:\\QUEST.COM."})}},
                                 "QUEST DISK1"));
    return image;
}

// The "Boot Me" floppy: an empty FAT12 floppy whose boot sector prints a line and halts.
fs::path buildBootFloppy(const fs::path& comDir, const fs::path& workDir) {
    // BOOTME.BIN is used as the boot sector unchanged, so it must be 512 bytes long and bring its
    // own parameter block; dataFloppyBootSector has no part in this floppy.
    const fs::path image = workDir / "bootme.img";
    writeFile(image, fat12Floppy(readFile(comDir / "BOOTME.BIN"), {}, "BOOT ME"));
    return image;
}

// ---- The games ---------------------------------------------------------------------------------

enum class ArchiveState { Present, Empty, Missing };

// One record feeds the configuration folder, the metadata and the archive, which keeps the three
// in step. The records are written as positional braces in sampleGames, so the order of the fields
// matters: two strings swapped there would still compile.
struct SampleGame {
    // Names the game's folder below "!dos" and the top folder inside its archive, and is part of
    // the metadata's path. The autoexec lines spell it out again, so a rename has to reach them
    // too.
    std::string shortName;
    // The name of the launch batch and of the archive, without extension. It must be usable as a
    // file name, so a title's colon does not appear here.
    std::string longName;
    // Metadata record.
    std::string title;
    // Written to the metadata as it stands. The year in the long name is separate text, and
    // nothing derives one from the other.
    std::string releaseDate;
    // Without a value the element is left out of the metadata altogether, not written empty.
    std::optional<std::string> developer;
    std::string publisher;
    // Several genres stand in one string, separated by "; ".
    std::string genre;
    std::string notes;
    std::optional<std::string> manual; // collection-relative, backslashes
    // DOSBox settings of its dosbox.conf.
    std::string machine;
    // The text behind "cycles=" in dosbox.conf, such as "auto", "max" or "fixed 4000".
    std::string cycles;
    // In megabytes, as DOSBox reads it.
    int memsize;
    // These become the last lines of dosbox.conf, below its [autoexec] heading.
    std::vector<std::string> autoexec;
    // The archive and what goes into it, below the top folder named after the short name.
    ArchiveState archive;
    // Called for games in the state Present. The other two states carry nullptr here, and calling
    // an empty std::function throws.
    std::function<void(SampleArchive&, const std::string& top)> files;
};

// The paths of what goes into the archives. The three images must have been built before an
// archive is filled from them.
struct Inputs {
    fs::path comDir;
    fs::path cdImage;
    fs::path questFloppy;
    fs::path bootFloppy;
};

// The file functions in the returned records hold references to `in`, so the Inputs object must
// live until the last archive is written.
std::vector<SampleGame> sampleGames(const Inputs& in) {
    // Builds the file function for a game that consists of one program. The name is captured by
    // value because the function outlives this call; `in` is captured by reference like elsewhere
    // in this list.
    const auto com = [&in](const std::string& program) {
        return [&in, program](SampleArchive& zip, const std::string& top) {
            zip.copy(top + "/" + program, in.comDir / program);
        };
    };
    std::vector<SampleGame> games;

    // This game mounts its own folder as C: and so needs no cd. The other games that mount C:
    // mount the folder above and change into theirs.
    games.push_back({"hello", "Hello World (1991)", "Hello World", "1991-03-15T00:00:00-08:00", "Zub Softworks",
                     "Zub Softworks", "Puzzle",
                     "A friendly greeting in plain DOS text: the smallest game of the collection, and the "
                     "first one every new player starts.",
                     "Manuals\\MS-DOS\\Hello World (1991).txt", "svga_s3", "auto", 16,
                     {"@echo off", "mount c \".\\ZubDOS\\hello\"", "c:", "HELLO.COM", "exit"}, ArchiveState::Present,
                     com("HELLO.COM")});

    // The title differs from the long name and holds an "&", which is special in XML. The manual
    // and the pictures go by the title, the archive and the batch file by the long name.
    games.push_back({"colors", "Color Bars (1992)", "Color Bars & Test Tones", "1992-09-01T00:00:00-07:00",
                     "Pixel Lab", "Zub Softworks", "Creativity; Music",
                     "Calibrate your VGA monitor & your Sound Blaster with eight colour bars and a test tone.",
                     "Manuals\\MS-DOS\\Color Bars & Test Tones (1992).pdf", "vgaonly", "fixed 4000", 4,
                     {"@echo off", "mount c .\\ZubDOS\\", "c:", "cd colors", "COLORS.COM", "exit"},
                     ArchiveState::Present, [&in](SampleArchive& zip, const std::string& top) {
                         zip.copy(top + "/COLORS.COM", in.comDir / "COLORS.COM");
                         // Eight VGA palette entries, 6 bits per component.
                         const std::string palette = {0,  0, 0,  0,  0, 42, 0,  42, 0,  0,  42, 42,
                                                      42, 0, 0,  42, 0, 42, 42, 21, 0,  42, 42, 42};
                         // Built from a list of numbers, not a literal, so the zero bytes are
                         // kept: 8 colours of 3 bytes make 24 bytes. These are the colours pixelAt
                         // draws as bars, where each value is four times as large: 42 becomes 168
                         // and 21 becomes 84.
                         zip.text(top + "/DATA/PALETTE.DAT", palette);
                     }});

    games.push_back({"patchme", "Patch Me (1993)", "Patch Me", "1993-11-20T00:00:00-08:00", "Bugfix Brothers",
                     "Zub Softworks", "Strategy",
                     "Version 1 shipped with a broken data file; the official update brings it to version 2.",
                     std::nullopt, "svga_s3", "auto", 16,
                     {"@echo off", "cls", "mount c .\\ZubDOS\\ -freesize 500", "c:", "cd patchme", "PATCHME.COM",
                      "exit"},
                     ArchiveState::Present, [&in](SampleArchive& zip, const std::string& top) {
                         zip.copy(top + "/PATCHME.COM", in.comDir / "PATCHME.COM");
                         // generate writes an update archive with the same path,
                         // patchme/PATCH.DAT, holding "version 2". Unpacking it over the game
                         // replaces this file.
                         zip.text(top + "/PATCH.DAT", "version 1");
                     }});

    // The imgmount line spells out the path of the cue sheet that the file function below puts
    // into the archive. The two must be changed together.
    games.push_back({"crystal", "Crystal Disc (1995)", "Crystal Disc: L'Éclat Perdu", "1995-10-31T00:00:00-08:00",
                     "Société Cristal", "Crystal Bay Interactive", "Adventure; Interactive Movie",
                     "A mystery on one CD-ROM. The installer puts a small loader folder on drive C:, the game "
                     "itself runs straight from the disc.",
                     std::nullopt, "svga_s3", "max", 16,
                     {"@echo off", "mount c .\\ZubDOS\\ -freesize 1000",
                      "imgmount d \".\\ZubDOS\\crystal\\cd\\Crystal Disc (Disc 1).cue\" -t cdrom", "c:",
                      "cd crystal", "d:\\CRYSTAL.COM", "exit"},
                     ArchiveState::Present, [&in](SampleArchive& zip, const std::string& top) {
                         zip.text(top + "/CDISC/CDISC.CFG", dosText({"[Crystal Disc]", "CDROM=D:", "PATH=C:\\CDISC",
                                                                     "SOUND=SB16 A220 I7 D1 H5"}));
                         zip.text(top + "/CDISC/INSTALL.LOG",
                                  dosText({"Crystal Disc installer 1.02", "Copied CDISC.CFG to C:\\CDISC",
                                           "Installation complete."}));
                         // The sheet names the track by file name alone, so both files must lie in
                         // the same folder. MODE1/2048 fits the image, which holds plain 2048-byte
                         // sectors.
                         zip.text(top + "/cd/Crystal Disc (Disc 1).cue",
                                  dosText({"FILE \"Crystal Disc (Track 01).bin\" BINARY", "  TRACK 01 MODE1/2048",
                                           "    INDEX 01 00:00:00"}));
                         zip.copy(top + "/cd/Crystal Disc (Track 01).bin", in.cdImage, false);
                     }});

    // The notes run over two lines, and the title's colon is a dash in the long name, so this
    // record exercises both cases.
    games.push_back({"journey", "The Longest Journey Home - Director's Cut (1996)",
                     "The Longest Journey Home: Director's Cut", "1996-05-17T00:00:00-07:00", "Café Nomade",
                     "Zub Softworks", "Adventure; Role-Playing",
                     "Walk the long way home through seven towns.\r\n"
                     "The Director's Cut adds two chapters & a new ending.",
                     "Manuals\\MS-DOS\\The Longest Journey Home - Director's Cut (1996).pdf", "svga_s3", "fixed 20000",
                     32, {"@echo off", "mount c .\\ZubDOS\\ -freesize 1000", "c:", "cd journey", "JOURNEY.COM", "exit"},
                     ArchiveState::Present, [&in](SampleArchive& zip, const std::string& top) {
                         zip.copy(top + "/JOURNEY.COM", in.comDir / "JOURNEY.COM");
                         zip.text(top + "/Read Me First.txt",
                                  dosText({"The Longest Journey Home - Director's Cut",
                                           "Start the game with JOURNEY.COM. Saved games go to the folder",
                                           "\"Saved Games\"."}));
                         // The length is given because the data holds zero bytes: 7 letters and 5
                         // more bytes make 12. Without it the string would end at the first zero,
                         // after 9 bytes.
                         zip.text(top + "/Saved Games/slot 1.sav", std::string("ZUBSAVE\x1a\x01\x00\x07\x00", 12));
                         // An entry whose name lies outside ASCII, next to the ones above with
                         // spaces and long names.
                         zip.text(top + "/Café.txt", dosText({"Le café du port ferme à minuit."}));
                     }});

    // writeConfFolder looks for this short name to add two extra batch files, so renaming the game
    // here alone would drop them.
    games.push_back({"tools", "Tool Box (1990)", "Tool Box", "1990-02-01T00:00:00-08:00", "Zub Softworks",
                     "Zub Softworks", "App; Reference", "A drawer of small DOS helpers: a clock, a calendar and a "
                     "calculator.",
                     std::nullopt, "svga_s3", "fixed 3000", 4,
                     {"@echo off", "mount c .\\ZubDOS\\", "c:", "cd tools", "TOOLS.COM", "exit"},
                     ArchiveState::Present, [&in](SampleArchive& zip, const std::string& top) {
                         zip.copy(top + "/TOOLS.COM", in.comDir / "TOOLS.COM");
                         zip.text(top + "/TOOLS.DOC", dosText({"TOOL BOX 1.0", "Run TOOLS.COM and pick a tool."}));
                     }});

    games.push_back({"quest", "Floppy Quest (1988)", "Floppy Quest", "1988-04-12T00:00:00-07:00", "Diskette Works",
                     "Zub Softworks", "Adventure",
                     "A quest that never left its floppy disk: the game runs straight from drive A:.",
                     std::nullopt, "svga_s3", "fixed 3000", 4,
                     {"@echo off", "mount c .\\ZubDOS\\",
                      "imgmount a \".\\ZubDOS\\quest\\floppy\\Floppy Quest (Disk 1).ima\" -t floppy", "c:",
                      "cd quest", "a:\\QUEST.COM", "exit"},
                     ArchiveState::Present, [&in](SampleArchive& zip, const std::string& top) {
                         // The entry's path must match the imgmount line above, which starts the
                         // game from this image.
                         zip.copy(top + "/floppy/Floppy Quest (Disk 1).ima", in.questFloppy);
                     }});

    // No drive is mounted here: the boot command starts the image directly, and the path it names
    // is the entry written below.
    games.push_back({"bootme", "Boot Me (1987)", "Boot Me", "1987-09-09T00:00:00-07:00", "Zub Softworks",
                     "Zub Softworks", "Action", "A booter: no DOS needed, the game starts from its own boot disk.",
                     std::nullopt, "svga_s3", "fixed 1000", 1,
                     {"@echo off", "boot \".\\ZubDOS\\bootme\\bootdisk\\Boot Me.img\""}, ArchiveState::Present,
                     [&in](SampleArchive& zip, const std::string& top) {
                         zip.copy(top + "/bootdisk/Boot Me.img", in.bootFloppy);
                     }});

    games.push_back({"setupme", "Setup Me (1994)", "Setup Me", "1994-02-14T00:00:00-08:00", "Zub Softworks",
                     "Zub Softworks", "Simulation",
                     "Pick your sound card with SETUP.EXE before the first flight.", std::nullopt, "svga_s3", "auto",
                     16, {"@echo off", "mount c .\\ZubDOS\\", "c:", "cd setupme", "SETUPME.COM", "exit"},
                     ArchiveState::Present, [&in](SampleArchive& zip, const std::string& top) {
                         zip.copy(top + "/SETUPME.COM", in.comDir / "SETUPME.COM");
                         // The program is stored under an .EXE name. DOS tells the two kinds apart
                         // by the file's header, not by its extension, so it still loads as a COM
                         // program.
                         zip.copy(top + "/SETUP.EXE", in.comDir / "SETUP.COM");
                         zip.text(top + "/SOUND.CFG", dosText({"CARD=SB16", "PORT=220", "IRQ=7", "DMA=1"}));
                     }});

    // The state Empty makes generate write an archive of zero bytes, so there is nothing for a
    // file function to do. It is also the record without a developer.
    games.push_back({"zerobyte", "Zero Bytes (1994)", "Zero Bytes", "1994-08-08T00:00:00-07:00", std::nullopt,
                     "Empty Shelf Games", "Racing / Driving", "A racing game whose archive never made it.",
                     std::nullopt, "svga_s3", "auto", 16,
                     {"@echo off", "mount c .\\ZubDOS\\", "c:", "cd zerobyte", "ZERO.EXE", "exit"},
                     ArchiveState::Empty, nullptr});

    // Batch file, configuration and metadata are written for this game as for the others, while no
    // archive is created.
    games.push_back({"missing", "Missing Adventure (1989)", "Missing Adventure", "1989-12-01T00:00:00-08:00",
                     "Lost Media", "Lost Media", "Interactive Fiction",
                     "A text adventure that is listed in the collection but has no archive.", std::nullopt, "svga_s3",
                     "fixed 1000", 1, {"@echo off", "mount c .\\ZubDOS\\", "c:", "cd missing", "MISSING.EXE", "exit"},
                     ArchiveState::Missing, nullptr});
    return games;
}

// ---- Configuration folder ----------------------------------------------------------------------

std::string dosboxConf(const SampleGame& game) {
    // The machine, memory size, cycles and autoexec lines come from the game, as does the name in
    // the first comment; the rest is the same for all. [autoexec] must stay the last section,
    // since the game's lines are appended behind it.
    std::vector<std::string> lines = {
        "# DOSBox 0.74 configuration of " + game.longName,
        "",
        "[sdl]",
        "fullscreen=false",
        "fulldouble=false",
        "fullresolution=original",
        "windowresolution=original",
        "output=surface",
        "autolock=true",
        "sensitivity=100",
        "waitonerror=true",
        "priority=higher,normal",
        "mapperfile=mapper.map",
        "usescancodes=true",
        "",
        "[dosbox]",
        "language=",
        "machine=" + game.machine,
        "captures=capture",
        "memsize=" + std::to_string(game.memsize),
        "",
        "[render]",
        "frameskip=0",
        "aspect=false",
        "scaler=normal2x",
        "",
        "[cpu]",
        "core=auto",
        "cputype=auto",
        "cycles=" + game.cycles,
        "cycleup=10",
        "cycledown=20",
        "",
        "[mixer]",
        "nosound=false",
        "rate=44100",
        "blocksize=1024",
        "prebuffer=20",
        "",
        "[sblaster]",
        "sbtype=sb16",
        "sbbase=220",
        "irq=7",
        "dma=1",
        "hdma=5",
        "sbmixer=true",
        "oplmode=auto",
        "oplrate=44100",
        "",
        "[gus]",
        "gus=false",
        "gusrate=44100",
        "gusbase=240",
        "gusirq=5",
        "gusdma=3",
        "ultradir=C:\\ULTRASND",
        "",
        "[speaker]",
        "pcspeaker=true",
        "pcrate=44100",
        "",
        "[joystick]",
        "joysticktype=auto",
        "timed=true",
        "autofire=false",
        "swap34=false",
        "buttonwrap=false",
        "",
        "[dos]",
        "xms=true",
        "ems=true",
        "umb=true",
        "keyboardlayout=auto",
        "",
        "[autoexec]",
    };
    lines.insert(lines.end(), game.autoexec.begin(), game.autoexec.end());
    return dosText(lines);
}

// Called for every game whatever its archive state, so a game without an archive still has its
// launch batch and settings.
void writeConfFolder(const SampleGame& game, const fs::path& confDir) {
    const fs::path dir = confDir / game.shortName;
    writeFile(dir / (game.longName + ".bat"), zubcollection::launchBatch(game.shortName, game.longName));
    writeFile(dir / "dosbox.conf", dosboxConf(game));
    // The differing case of the two extensions, .BAT and .bat, is part of the test.
    if (game.shortName == "tools") {
        // Batch files beside the launch batch that the game index must pass over.
        writeFile(dir / "Install.BAT",
                  dosText({"@echo off", "rem Tool Box (1990) setup", "cd /d \"%~dp0..\\..\\..\"",
                           "\".\\emulators\\dosbox\\DOSBox.exe\" -noconsole -c \"mount c .\\ZubDOS\" -c \"c:\" "
                           "-c \"cd tools\" -c \"TOOLS.COM /SETUP\" -c \"exit\""}));
        // From the game's folder, three steps up lead through "!dos" and "ZubDOS" to "Zub". The
        // relative paths to emulators and ZubDOS in both batch files start there.
        writeFile(dir / "EXCEPTION.bat",
                  dosText({"@echo off", "rem Tool Box (1990) wants the US keyboard layout", "cd /d \"%~dp0..\\..\\..\"",
                           "\".\\emulators\\dosbox\\DOSBox.exe\" -conf \".\\ZubDOS\\!dos\\tools\\dosbox.conf\" "
                           "-noconsole -c \"keyb us\""}));
    }
}

// ---- Metadata ----------------------------------------------------------------------------------

std::string metadataXml(const std::vector<SampleGame>& games) {
    // The three strings are the XML declaration, the name of the root element and the line ending.
    zubcollection::MetadataXml xml(
        {"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>", "Collection", "\r\n"});
    for (const SampleGame& game : games) {
        // ApplicationPath is relative to the collection and must name the batch file
        // writeConfFolder writes, for example Zub\ZubDOS\!dos\hello\Hello World (1991).bat. The
        // texts are handed over unescaped, "&" included.
        zubcollection::MetadataElements elements = {
            {"Title", game.title},
            {"ApplicationPath", "Zub\\ZubDOS\\!dos\\" + game.shortName + "\\" + game.longName + ".bat"},
            {"Platform", "MS-DOS"},
            {"ReleaseDate", game.releaseDate}};
        // The optional elements are added at their place in the sequence, so a game that lacks one
        // keeps the order of the others.
        if (game.developer) elements.emplace_back("Developer", *game.developer);
        elements.insert(elements.end(), {{"Publisher", game.publisher}, {"Genre", game.genre}, {"Notes", game.notes}});
        if (game.manual) elements.emplace_back("ManualPath", *game.manual);
        elements.emplace_back("MaxPlayers", "1");
        xml.game(elements);
    }
    return xml.finish();
}

// ---- Pictures ----------------------------------------------------------------------------------

// How a picture is drawn: a box cover (gradient, frame and title plate), a game screen (sky,
// ground and the player), the eight VGA colour bars, or a flat title card of four colours.
enum class PictureStyle { Cover, Scene, Bars, TitleCard };

struct SamplePicture {
    std::string folder; // below Images/MS-DOS, with "/" between a picture folder and its subfolder
    std::string name;   // the file name; its extension picks the format
    // Every style scales with the size. Bars divides by the width less one, so a picture needs at
    // least 2 pixels across.
    int width;
    int height;
    PictureStyle style;
    // The role of the colours depends on the style. Cover and Scene blend from first to second
    // down the picture, with the accent as frame and plate or as ground; TitleCard uses first as
    // background, second as plate and accent as the stripe; Bars ignores all three.
    Rgb first;
    Rgb second;
    Rgb accent;
};

// The pictures, named as the picture lookup expects them: the game's title with ":", "'", "?",
// "*" and "/" written as "_", then "-01" or "-02" and the extension. Each game shows one rule:
//  - Hello World: a .jpg cover, and a .jpg gameplay screen of the same name that the cover beats;
//  - Color Bars & Test Tones: a .png cover beaten by a .jpg gameplay screen, since the extension
//    is tried before the picture folder;
//  - Patch Me: a .png cover in a region subfolder;
//  - Crystal Disc: L'Éclat Perdu: a .jpg cover; the "É" stays and lower-cases to "é";
//  - The Longest Journey Home: Director's Cut: a fan-art cover only;
//  - Zero Bytes: a .gif title screen named after the short name, found once the title finds none;
//  - Missing Adventure: a "-02" .png gameplay screen only, the last ".png" probe;
//  - Tool Box, Floppy Quest, Boot Me and Setup Me: no picture at all.
std::vector<SamplePicture> samplePictures() {
    const Rgb white{255, 255, 255};
    const Rgb black{0, 0, 0};
    // The "É" in the Crystal Disc name is written as its two UTF-8 bytes. The literal is split
    // behind them because the "c" that follows is a hexadecimal digit and would be read as part of
    // the escape.
    return {
        {"Box - Front", "Hello World-01.jpg", 120, 160, PictureStyle::Cover, {32, 64, 160}, {8, 16, 48}, white},
        {"Screenshot - Gameplay", "Hello World-01.jpg", 320, 200, PictureStyle::Scene, {96, 160, 255}, {200, 230, 255},
         {40, 120, 40}},
        {"Box - Front", "Color Bars & Test Tones-01.png", 120, 160, PictureStyle::Cover, {168, 168, 168}, {40, 40, 40},
         {168, 0, 0}},
        {"Screenshot - Gameplay", "Color Bars & Test Tones-02.jpg", 320, 200, PictureStyle::Bars, black, black,
         white},
        {"Box - Front/Europe", "Patch Me-01.png", 120, 160, PictureStyle::Cover, {255, 200, 0}, {160, 80, 0}, black},
        {"Box - Front", "Crystal Disc_ L_\xC3\x89" "clat Perdu-01.jpg", 150, 200, PictureStyle::Cover,
         {120, 220, 255}, {20, 40, 120}, {230, 240, 255}},
        {"Fanart - Box - Front", "The Longest Journey Home_ Director_s Cut-01.jpg", 256, 144, PictureStyle::Scene,
         {255, 140, 60}, {120, 40, 90}, {60, 40, 20}},
        {"Screenshot - Game Title", "zerobyte-01.gif", 320, 200, PictureStyle::TitleCard, {0, 0, 168},
         {255, 255, 85}, {168, 0, 0}},
        {"Screenshot - Gameplay", "Missing Adventure-02.png", 320, 240, PictureStyle::Scene, {16, 16, 40},
         {60, 60, 110}, {30, 70, 30}},
    };
}

// Step 0 gives `from` and step `steps` gives `to`. From 32 to 8 in 159 steps, step 80 gives 32 -
// 1920 / 159 = 20, as the division drops the fraction.
unsigned char blend(unsigned char from, unsigned char to, int step, int steps) {
    // Guards the division for a gradient of a single row.
    if (steps <= 0) return from;
    return static_cast<unsigned char>(from + (to - from) * step / steps);
}

Rgb blend(Rgb from, Rgb to, int step, int steps) {
    return {blend(from.r, to.r, step, steps), blend(from.g, to.g, step, steps), blend(from.b, to.b, step, steps)};
}

// Left and top belong to the rectangle, right and bottom do not, so its width is simply right -
// left.
bool inside(int x, int y, int left, int top, int right, int bottom) {
    return x >= left && x < right && y >= top && y < bottom;
}

// The colour depends on nothing but the picture and the position, which keeps the drawn pixels the
// same in every run. x and y must lie inside the picture.
Rgb pixelAt(const SamplePicture& picture, int x, int y) {
    const int w = picture.width;
    const int h = picture.height;
    switch (picture.style) {
    case PictureStyle::Cover:
        // A frame 3 pixels wide. It and the plate are tested before the gradient, which would
        // otherwise cover them.
        if (x < 3 || y < 3 || x >= w - 3 || y >= h - 3) return picture.accent;
        // The title plate: on a cover of 120 by 160 it spans x from 15 to 104 and y from 20 to 39.
        if (inside(x, y, w / 8, h / 8, w - w / 8, h / 4)) return picture.accent;
        return blend(picture.first, picture.second, y, h - 1);
    case PictureStyle::Scene: {
        // On a screen of 320 by 200 the ground starts at row 133, and the player is a white square
        // of 20 pixels at x 80 to 99 and y 113 to 132, standing on it.
        const int horizon = h * 2 / 3;
        const int size = h / 10;
        if (inside(x, y, w / 4, horizon - size, w / 4 + size, horizon)) return {255, 255, 255};
        if (y >= horizon) return picture.accent;
        // horizon - 1 is the last row of the sky, so the second colour is reached exactly there.
        return blend(picture.first, picture.second, y, horizon - 1);
    }
    case PictureStyle::Bars: {
        // The eight colours of the game's palette, then a grey ramp below them.
        static constexpr std::array<Rgb, 8> vga = {{{0, 0, 0},
                                                    {0, 0, 168},
                                                    {0, 168, 0},
                                                    {0, 168, 168},
                                                    {168, 0, 0},
                                                    {168, 0, 168},
                                                    {168, 84, 0},
                                                    {168, 168, 168}}};
        // The upper three quarters. At a width of 320 each bar is 40 pixels wide; the last column
        // gives 319 * 8 / 320 = 7, so the index stays within the table.
        if (y < h * 3 / 4) return vga[static_cast<std::size_t>(x * 8 / w)];
        // Dividing by the width less one makes the ramp run from 0 in the first column to exactly
        // 255 in the last.
        const auto grey = static_cast<unsigned char>(x * 255 / (w - 1));
        return {grey, grey, grey};
    }
    case PictureStyle::TitleCard:
        if (inside(x, y, w / 6, h / 3, w - w / 6, h * 2 / 3)) {
            // A stripe 6 rows high across the middle of the plate, 6 pixels in from its sides. It
            // is tested inside the plate's branch, before the plate's own colour.
            if (inside(x, y, w / 6 + 6, h / 2 - 3, w - w / 6 - 6, h / 2 + 3)) return picture.accent;
            return picture.second;
        }
        // The bottom eighth is black, the fourth colour of the card.
        if (y >= h - h / 8) return {0, 0, 0};
        return picture.first;
    }
    // The four styles return above; this line gives the function a value for anything else.
    return {0, 0, 0};
}

// Encodes the picture in the format its file extension names.
std::string encodePicture(const SamplePicture& picture) {
    // The qualified name picks the library function, not this one. The extension is passed with
    // its dot, ".jpg" for "Hello World-01.jpg".
    return zubcollection::encodePicture(
        zubcollection::drawPixels(picture.width, picture.height,
                                  [&picture](int x, int y) { return pixelAt(picture, x, y); }),
        fs::path(picture.name).extension().string());
}

void writePictures(const fs::path& imageRoot) {
    // A folder such as "Box - Front/Europe" becomes two nested folders, as the path operator
    // splits at the "/".
    for (const SamplePicture& picture : samplePictures())
        writeFile(imageRoot / picture.folder / picture.name, encodePicture(picture));
}

// ---- Manuals -----------------------------------------------------------------------------------

std::string pdfText(std::string_view text) {
    std::string out;
    for (const char c : text) {
        // Parentheses delimit a PDF string and the backslash escapes, so "(brown)" is written as
        // "\(brown\)". Other bytes pass unchanged and must therefore suit the font's WinAnsi
        // encoding.
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// A one-page A4 PDF 1.4 document in the standard Helvetica font, with its cross-reference table.
std::string pdfManual(const std::string& heading, const std::vector<std::string>& lines) {
    // Positions are in points from the lower left corner. The heading stands at height 780; with a
    // line spacing of 16, the T* here and the one before the first line put that line at 748,
    // leaving a blank line between.
    std::string content = "BT\n/F1 16 Tf\n50 780 Td\n(" + pdfText(heading) + ") Tj\n/F1 11 Tf\n16 TL\nT*\n";
    for (const std::string& line : lines) content += "T*\n(" + pdfText(line) + ") Tj\n";
    content += "ET\n";

    // An object's number is its place in this list plus one, and references such as "5 0 R" rely
    // on that. /Length counts the bytes of the finished content, so the content has to be complete
    // before the list is built.
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> "
        "/Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
    };
    // The comment of four bytes above 127 tells programs that handle the file that it is binary,
    // not text.
    std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it is the position of the object's first byte:
        // 15 for object 1, just behind the header.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    // Entry 0 heads the list of free objects and is always there, so the table has one entry more
    // than there are objects, here 6.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        // A cross-reference entry must be exactly 20 bytes long, as readers find entries by
        // counting: 10 digits, a space, 5 digits, a space, "n", a space and the line feed. The
        // 21st character holds the terminating zero.
        std::array<char, 21> entry{};
        std::snprintf(entry.data(), entry.size(), "%010zu 00000 n \n", offset);
        pdf += entry.data();
    }
    // A reader starts at the end of the file: startxref gives the byte position of the table, and
    // the trailer names object 1 as the root.
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// The manuals on disk. "The Longest Journey Home" names a manual that the collection lacks.
void writeManuals(const fs::path& manualDir) {
    // The file names must match the manual fields in sampleGames, which write the same paths with
    // backslashes.
    writeFile(manualDir / "Hello World (1991).txt",
              dosText({"HELLO WORLD - PLAYER'S GUIDE", "", "Type HELLO and press Enter.",
                       "The game greets you and leaves a note in RUNOK.TXT."}));
    writeFile(manualDir / "Color Bars & Test Tones (1992).pdf",
              pdfManual("COLOR BARS & TEST TONES (1992)",
                        {"Player's guide", "", "1. Start COLORS.COM from the game folder.",
                         "2. Turn the brightness down until bar 1 (black) and the left end",
                         "   of the grey ramp look the same.",
                         "3. Turn the contrast up until bar 8 (light grey) is clearly brighter",
                         "   than bar 7 (brown).",
                         "4. Press any key for the test tone on the Sound Blaster (A220 I7 D1).",
                         "", "Pixel Lab (c) 1992 - published by Zub Softworks"}));
}

// ---- The whole collection ----------------------------------------------------------------------

void stampTimes(const fs::path& collection) {
    const long long when = sampleTime();
    // Folders are stamped as well as files. This has to follow the last write into the collection,
    // since adding a file changes its folder's time again.
    for (const auto& entry : fs::recursive_directory_iterator(collection)) {
        // The archives are build outputs; they keep the time they were written.
        if (entry.is_regular_file() && entry.path().extension() == ".zip") continue;
        zub::setModificationTime(entry.path(), when);
    }
    // The iterator visits what lies below the folder but not the folder itself.
    zub::setModificationTime(collection, when);
}

void generate(const fs::path& collection, const fs::path& comDir, const fs::path& workDir,
              const std::string& genisoimage) {
    // The folder is about to be deleted, so it must be absent, empty or hold a "Zub" folder. A
    // mistyped path to some other folder ends here with its content untouched.
    if (fs::exists(collection) && !fs::is_empty(collection) && !fs::exists(collection / "Zub"))
        throw std::runtime_error(collection.string() + " holds something else than a sample collection");
    fs::remove_all(collection);
    fs::create_directories(workDir);

    // The images are built before the game list, in the order written. `in` stays alive to the end
    // of this function, as the file functions of the games refer to it.
    const Inputs in{comDir, buildCrystalDisc(comDir, workDir, genisoimage), buildQuestFloppy(comDir, workDir),
                    buildBootFloppy(comDir, workDir)};
    const std::vector<SampleGame> games = sampleGames(in);

    const fs::path gamesDir = collection / "Zub" / "ZubDOS";
    const fs::path confDir = gamesDir / "!dos";
    const fs::path stage = workDir / "stage";
    for (const SampleGame& game : games) {
        // Comes before the tests of the archive state, so that games without a usable archive are
        // configured too.
        writeConfFolder(game, confDir);
        const fs::path archive = gamesDir / (game.longName + ".zip");
        if (game.archive == ArchiveState::Empty) writeFile(archive, "");
        // Empty and Missing both end here; going on would call a file function that is not set.
        if (game.archive != ArchiveState::Present) continue;
        SampleArchive zip(archive, stage);
        game.files(zip, game.shortName);
        // Each archive is closed before the next one begins, since all of them use the same stage
        // folder.
        zip.close();
    }

    // The update of "Patch Me": a new PATCH.DAT and a read-me.
    {
        // The update archive has the same file name as the game's own archive and differs by its
        // folder.
        const fs::path updateDir = collection / "Zub" / "Update" / "!dos";
        fs::create_directories(updateDir);
        SampleArchive zip(updateDir / "Patch Me (1993).zip", stage);
        zip.text("patchme/PATCH.DAT", "version 2");
        zip.text("patchme/README.TXT",
                 dosText({"Patch Me - update 2", "", "PATCH.DAT is now at version 2.", "Thanks for playing!"}));
        zip.close();
    }

    // The values contradict those dosboxConf writes, such as fullscreen=false and output=surface,
    // so a converted game shows whether this file was taken into account.
    writeFile(collection / "Zub" / "emulators" / "dosbox" / "options.conf",
              dosText({"# Collection-wide DOSBox settings, read after each game's dosbox.conf.", "[sdl]",
                       "fullscreen=true", "fullresolution=desktop", "output=overlay", "[render]", "aspect=true"}));

    writeFile(collection / "xml" / "all" / "MS-DOS.xml", metadataXml(games));
    writeManuals(collection / "Manuals" / "MS-DOS");
    writePictures(collection / "Images" / "MS-DOS");

    // Must stay behind every write into the collection. The stage folder lies in the work folder
    // and needs no stamp, so it can go afterwards.
    stampTimes(collection);
    fs::remove_all(stage);
}

} // namespace

// Exit status 2 means wrong arguments, 1 a failure while generating and 0 a complete collection.
int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: zub-samplegen <collection folder> <.COM folder> <work folder> <genisoimage>\n";
        return 2;
    }
    try {
        // The arguments turn into paths and strings inside the try block, so an exception from
        // that is reported like any other.
        generate(argv[1], argv[2], argv[3], argv[4]);
    } catch (const std::exception& e) {
        std::cerr << "zub-samplegen: " << e.what() << '\n';
        return 1;
    }
    std::cout << "zub-samplegen: wrote " << argv[1] << '\n';
    return 0;
}
