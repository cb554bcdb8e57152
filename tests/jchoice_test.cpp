#include "base/platform.h"

#include "testsupport.h"

#include <cstdlib>
#include <ostream>
#include <string>
#include <sstream>

namespace fs = std::filesystem;
using zubtest::Child;
using zubtest::readFile;
using zubtest::writeFile;

namespace {

// KEYS.COM puts the characters of its command line into the BIOS keyboard buffer (int 16h AH=05h),
// blanks skipped and "^X" standing for Ctrl-X, so that a program started after it finds them typed.
//         mov  si, 81h            ; command tail
// next:   lodsb
//         cmp  al, 0Dh
//         je   done
//         cmp  al, ' '
//         je   next
//         cmp  al, '^'
//         jne  store
//         lodsb
//         and  al, 1Fh
// store:  mov  cl, al
//         xor  ch, ch             ; no scan code
//         mov  ah, 05h
//         int  16h
//         jmp  short next
// done:   mov  ax, 4C00h
//         int  21h
const std::string keysCom = {
    '\xbe', '\x81', '\x00', '\xac', '\x3c', '\x0d', '\x74', '\x15', '\x3c', '\x20', '\x74', '\xf7',
    '\x3c', '\x5e', '\x75', '\x03', '\xac', '\x24', '\x1f', '\x88', '\xc1', '\x30', '\xed', '\xb4',
    '\x05', '\xcd', '\x16', '\xeb', '\xe6', '\xb8', '\x00', '\x4c', '\xcd', '\x21'};

// TICKS.COM prints the low word of the BIOS tick count (0000:046Ch, about 18.2 ticks a second, the
// clock JCHOICE's timeout counts) as four hexadecimal digits.
//         xor  ax, ax
//         mov  es, ax
//         mov  ax, [es:046Ch]
//         mov  cx, 4
// next:   rol  ax, 4
//         push ax
//         and  al, 0Fh
//         add  al, '0'
//         cmp  al, '9'
//         jbe  put
//         add  al, 7
// put:    mov  dl, al
//         mov  ah, 02h
//         int  21h
//         pop  ax
//         loop next
//         mov  ax, 4C00h
//         int  21h
const std::string ticksCom = {
    '\x31', '\xc0', '\x8e', '\xc0', '\x26', '\xa1', '\x6c', '\x04', '\xb9', '\x04', '\x00', '\xc1', '\xc0',
    '\x04', '\x50', '\x24', '\x0f', '\x04', '\x30', '\x3c', '\x39', '\x76', '\x02', '\x04', '\x07', '\x88',
    '\xc2', '\xb4', '\x02', '\xcd', '\x21', '\x58', '\xe2', '\xe9', '\xb8', '\x00', '\x4c', '\xcd', '\x21'};

const std::string usageLine = "JCHOICE [/C[:]keys] [/N] [/S] [/T[:]c,nn] [text]\r\n";

struct JchoiceCase {
    std::string name;
    std::string typed;     // in the keyboard buffer before JCHOICE starts
    std::string arguments; // JCHOICE's command line
    std::string joystick;  // DOSBox's joysticktype
    int errorlevel;
    std::string screen;    // what JCHOICE printed
    int waitsSeconds;      // JCHOICE waits at least this long by the BIOS clock
};

std::ostream& operator<<(std::ostream& out, const JchoiceCase& c) { return out << "JCHOICE " << c.arguments; }

// ERRORLEVELs the batch file tells apart; IF ERRORLEVEL n holds for n and above, so highest first.
const int levels[] = {255, 4, 3, 2, 1};

// Runs JCHOICE.EXE from a batch file in DOSBox 0.74, headless, with C: the test's folder.
class JchoiceTest : public zubtest::TempDirTest, public ::testing::WithParamInterface<JchoiceCase> {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        drive = tmp / "c";
        fs::create_directories(drive);
        fs::copy_file(fs::path(ZUB_APP_DIR "/data/JCHOICE.EXE"), drive / "JCHOICE.EXE");
        writeFile(drive / "KEYS.COM", keysCom);
        writeFile(drive / "TICKS.COM", ticksCom);
    }

    // Writes RUN.BAT, which leaves JCHOICE's output in OUT.TXT, "L<errorlevel>" in RESULT.TXT and
    // the BIOS tick count from before and after JCHOICE in BEFORE.TXT and AFTER.TXT.
    void writeBatch(const JchoiceCase& c) {
        std::ostringstream bat;
        bat << "@ECHO OFF\r\n";
        if (!c.typed.empty()) bat << "KEYS " << c.typed << "\r\n";
        bat << "TICKS>BEFORE.TXT\r\n";
        bat << "JCHOICE" << (c.arguments.empty() ? "" : " ") << c.arguments << ">OUT.TXT\r\n";
        for (int level : levels) bat << "IF ERRORLEVEL " << level << " GOTO L" << level << "\r\n";
        bat << "ECHO L0>RESULT.TXT\r\nGOTO END\r\n";
        for (int level : levels) bat << ":L" << level << "\r\nECHO L" << level << ">RESULT.TXT\r\nGOTO END\r\n";
        bat << ":END\r\nTICKS>AFTER.TXT\r\n";
        writeFile(drive / "RUN.BAT", bat.str());
    }

    // Answers DOSBox's exit status; a run that hangs is ended after a minute.
    int dosbox(const std::string& joystick) {
        const fs::path conf = tmp / "dosbox.conf";
        writeFile(conf, "[joystick]\njoysticktype=" + joystick + "\n");
        const auto environment = zubtest::headlessDosbox(tmp);
        // A batch file run without CALL from DOSBox's start-up commands never returns to them.
        Child child({"/usr/bin/timeout", "60", "/usr/bin/dosbox", "-conf", conf.string(), "-c",
                            "mount c \"" + drive.string() + "\"", "-c", "c:", "-c", "CALL RUN.BAT", "-c", "exit"});
        child.readLines([](const std::string&) {});
        return child.wait();
    }

    fs::path drive;
};

TEST_P(JchoiceTest, SetsErrorlevelOfTheChosenKey) {
    const JchoiceCase& c = GetParam();
    writeBatch(c);
    ASSERT_EQ(dosbox(c.joystick), 0);

    ASSERT_TRUE(fs::exists(drive / "RESULT.TXT")) << "the batch file did not finish";
    EXPECT_EQ(readFile(drive / "RESULT.TXT"), "L" + std::to_string(c.errorlevel) + "\r\n");
    EXPECT_EQ(readFile(drive / "OUT.TXT"), c.screen);
    // The wait is measured on the emulated machine's own clock, the one JCHOICE counts.
    const std::string before = readFile(drive / "BEFORE.TXT");
    const std::string after = readFile(drive / "AFTER.TXT");
    ASSERT_EQ(before.size(), 4u) << before;
    ASSERT_EQ(after.size(), 4u) << after;
    const unsigned ticks = (std::stoul(after, nullptr, 16) - std::stoul(before, nullptr, 16)) & 0xffffu;
    EXPECT_GE(ticks, static_cast<unsigned>(c.waitsSeconds) * 18u) << before << " to " << after;
}

const JchoiceCase cases[] = {
    {"TimeoutChoosesTheDefault", "", "/C:ABC /T:B,1 Pick", "none", 2, "Pick[A,B,C]?B\r\n", 1},
    {"NoKeyListAfterTheText", "", "/C:ABC /N /T:C,1 Pick", "none", 3, "PickC\r\n", 1},
    {"KeysAreYNByDefault", "", "/T:N,1 Continue", "none", 2, "Continue[Y,N]?N\r\n", 1},
    {"SwitchesWithoutColons", "", "/cxyz /tz,0 Go", "none", 3, "Go[X,Y,Z]?Z\r\n", 0},
    {"TypedKeyBeatsTheTimeoutInEitherCase", "c", "/C:abc /T:A,5 Pick", "none", 3, "Pick[A,B,C]?C\r\n", 0},
    {"CaseSensitiveKeysBeepAtOthers", "xb", "/S /C:Bb /T:B,5 \"Go on\"", "none", 2, "Go on[B,b]?\ab\r\n", 0},
    {"CtrlCGivesZero", "^C", "/T:Y,5 Quit", "none", 0, "Quit[Y,N]?^C\r\n", 0},
    {"IdleJoystickChoosesNothing", "", "/C:12 /T:2,1 Player", "2axis", 2, "Player[1,2]?2\r\n", 1},
    {"UnknownSwitch", "", "/X Pick", "none", 255, "JCHOICE: invalid switch /X\r\n" + usageLine, 0},
    {"DefaultNotAmongTheKeys", "", "/C:ABC /T:D,1", "none", 255,
     "JCHOICE: /T needs c,nn: c one of the keys, nn seconds (0-99)\r\n" + usageLine, 0},
};

INSTANTIATE_TEST_SUITE_P(Jchoice, JchoiceTest, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<JchoiceCase>& info) { return info.param.name; });

} // namespace
