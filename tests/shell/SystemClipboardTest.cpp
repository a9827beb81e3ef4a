#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <filesystem>
#include <fstream>
#include <thread>

#include "SystemClipboard.h"
#include "XTestSupport.h"

namespace fs = std::filesystem;

namespace zanifa {
namespace {

using namespace std::chrono_literals;
using testing::offMain;

// Read by another client while this thread goes on serving our own selection.
std::optional<std::string> xclipRead(const std::string& target) {
    std::optional<std::string> out;
    offMain([&] { out = testing::xclipRead(target); });
    return out;
}

std::string pngBytes() {
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter(&image).fillRect(5, 5, 20, 10, QColor(200, 30, 90, 180));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

std::string bigText() {
    std::string s;
    const std::string line = "Строка текста с кириллицей и emoji 🙂, line of text — ";
    while (s.size() < 5 * 1024 * 1024) s += line + std::to_string(s.size()) + "\n";
    return s;
}

struct Format {
    std::string target;  // what xclip asks for
    std::string format;  // what Qt names it
    std::string bytes;
};

struct FidelityCase {
    std::string name;
    std::vector<Format> formats;
};
inline void PrintTo(const FidelityCase& c, std::ostream* os) { *os << c.name; }

class ClipboardFixture : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_DISPLAY();
        dir = fs::temp_directory_path() / ("zanifa-clip-" + std::to_string(getpid()));
        fs::create_directories(dir);
        clip = std::make_unique<SystemClipboard>();
    }
    void TearDown() override {
        clip.reset();
        fs::remove_all(dir);
    }

    std::string file(const std::string& name, const std::string& bytes) {
        fs::path p = dir / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }

    // Another client takes the clipboard with these formats; true once it owns it.
    bool ownElsewhere(const std::vector<Format>& formats) {
        int64_t before = clip->changeCount();
        if (formats.size() == 1) {
            std::string path = file("one", formats[0].bytes);
            if (!testing::run("xclip -selection clipboard -t '" + formats[0].target + "' -i '" + path + "' >/dev/null 2>&1"))
                return false;
        } else {
            std::string args;
            for (size_t i = 0; i < formats.size(); ++i)
                args += " '" + formats[i].format + "' '" + file("f" + std::to_string(i), formats[i].bytes) + "'";
            helper = std::make_unique<testing::Child>("'" + testing::selfPath() + "' --serve-clipboard" + args +
                                                      " >/dev/null 2>&1");
        }
        // We learn of the new owner through Qt's change notification.
        return testing::spinUntil([&] { return clip->changeCount() != before; }, 5000ms);
    }

    fs::path dir;
    std::unique_ptr<SystemClipboard> clip;
    std::unique_ptr<testing::Child> helper;
};

class Fidelity : public ClipboardFixture, public ::testing::WithParamInterface<FidelityCase> {};

TEST_P(Fidelity, SaveAndRestoreGiveBackEveryFormatByteForByte) {
    const FidelityCase& c = GetParam();
    ASSERT_TRUE(ownElsewhere(c.formats));
    std::any snapshot;
    offMain([&] { snapshot = *clip->save(); });
    const auto* snap = std::any_cast<ClipboardSnapshot>(&snapshot);
    ASSERT_NE(snap, nullptr);
    for (const auto& [format, bytes] : snap->formats) EXPECT_FALSE(SystemClipboard::isMetaTarget(format)) << format;

    // A run: our text goes on the clipboard, the application reads it, the user's comes back.
    offMain([&] { clip->setString("fixed text"); });
    EXPECT_EQ(xclipRead("UTF8_STRING"), "fixed text");
    offMain([&] { clip->restore(snapshot); });

    for (const Format& f : c.formats) {
        std::optional<std::string> back = xclipRead(f.target);
        ASSERT_TRUE(back) << f.target;
        EXPECT_EQ(back->size(), f.bytes.size()) << f.target;
        EXPECT_TRUE(*back == f.bytes) << f.target << " differs";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Contents, Fidelity,
    ::testing::ValuesIn(std::vector<FidelityCase>{
        {"text", {{"UTF8_STRING", "text/plain", "Привет, мир! 🙂\nsecond line\t tab"}}},
        {"html_and_text",
         {{"text/html", "text/html", "<meta charset=\"utf-8\"><b>жирный</b> <i>text</i>"},
          {"UTF8_STRING", "text/plain", "жирный text"}}},
        {"png", {{"image/png", "image/png", pngBytes()}}},
        {"uri_list", {{"text/uri-list", "text/uri-list", "file:///tmp/a%20b.txt\r\nfile:///tmp/c.txt\r\n"}}},
        {"five_megabytes", {{"UTF8_STRING", "text/plain", bigText()}}},
    }),
    [](const auto& info) { return info.param.name; });

TEST_F(ClipboardFixture, SetStringOffersTextAndThePasswordManagerHint) {
    int64_t before = clip->changeCount();
    offMain([&] { clip->setString("секрет 42"); });
    EXPECT_NE(clip->changeCount(), before);
    std::optional<std::string> text = xclipRead("UTF8_STRING");
    std::optional<std::string> hint = xclipRead("x-kde-passwordManagerHint");
    std::optional<std::string> targets = xclipRead("TARGETS");
    EXPECT_EQ(text, "секрет 42");
    EXPECT_EQ(hint, "secret");
    ASSERT_TRUE(targets);
    EXPECT_NE(targets->find("text/plain"), std::string::npos) << *targets;
    std::optional<std::string> mine;
    offMain([&] { mine = clip->string(); });
    EXPECT_EQ(mine, "секрет 42");
}

TEST_F(ClipboardFixture, CountsOtherProgramsChangesAndClear) {
    ASSERT_TRUE(ownElsewhere({{"UTF8_STRING", "text/plain", "from xclip"}}));
    std::optional<std::string> text;
    offMain([&] { text = clip->string(); });
    EXPECT_EQ(text, "from xclip");

    int64_t before = clip->changeCount();
    offMain([&] { clip->clear(); });
    EXPECT_NE(clip->changeCount(), before);
    offMain([&] { text = clip->string(); });
    EXPECT_EQ(text, std::nullopt);
    // Clearing is our own change: no late notification moves the count afterwards.
    int64_t afterClear = clip->changeCount();
    testing::spinUntil([] { return false; }, 300ms);
    EXPECT_EQ(clip->changeCount(), afterClear);
}

// The text a copy puts on is read as soon as it comes; a later change still wins.
TEST_F(ClipboardFixture, AfterClearTheNewestCopyIsRead) {
    offMain([&] { clip->clear(); });
    ASSERT_TRUE(ownElsewhere({{"UTF8_STRING", "text/plain", "first copy"}}));
    std::optional<std::string> text;
    offMain([&] { text = clip->string(); });
    EXPECT_EQ(text, "first copy");

    offMain([&] { clip->clear(); });
    ASSERT_TRUE(ownElsewhere({{"UTF8_STRING", "text/plain", "early copy"}}));
    ASSERT_TRUE(ownElsewhere({{"UTF8_STRING", "text/plain", "late copy"}}));
    offMain([&] { text = clip->string(); });
    EXPECT_EQ(text, "late copy");
    // Read again without a copy in between: what is there now, not a kept answer.
    offMain([&] { text = clip->string(); });
    EXPECT_EQ(text, "late copy");
}

TEST_F(ClipboardFixture, RestoreIgnoresWhatIsNoSnapshotAndEmptiesForAnEmptyOne) {
    ASSERT_TRUE(ownElsewhere({{"UTF8_STRING", "text/plain", "keep me"}}));
    int64_t before = clip->changeCount();
    offMain([&] { clip->restore(std::any(42)); });
    EXPECT_EQ(clip->changeCount(), before);
    EXPECT_EQ(xclipRead("UTF8_STRING"), "keep me");

    offMain([&] { clip->restore(ClipboardSnapshot{}); });
    EXPECT_NE(clip->changeCount(), before);
    std::optional<std::string> text;
    offMain([&] { text = clip->string(); });
    EXPECT_EQ(text, std::nullopt);
}

TEST_F(ClipboardFixture, RestoreWaitsUntilThePastedTextWasRead) {
    ClipboardSnapshot user{{{"text/plain", "the user's clipboard"}}};
    offMain([&] { clip->setString("the fix"); });
    std::optional<std::string> pasted;
    auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration restoreTook{};
    offMain([&] {
        // A slow application reads the paste half a second later.
        std::thread app([&] {
            std::this_thread::sleep_for(500ms);
            pasted = testing::xclipRead("UTF8_STRING");
        });
        clip->restore(user);
        restoreTook = std::chrono::steady_clock::now() - start;
        app.join();
    });
    EXPECT_EQ(pasted, "the fix");
    EXPECT_GE(restoreTook, 450ms);
    EXPECT_LT(restoreTook, std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(SystemClipboard::pasteReadTimeout)));
    EXPECT_EQ(xclipRead("UTF8_STRING"), "the user's clipboard");
}

TEST_F(ClipboardFixture, RestoreGivesUpWaitingWhenNobodyReads) {
    ClipboardSnapshot user{{{"text/plain", "back again"}}};
    offMain([&] { clip->setString("never pasted"); });
    auto start = std::chrono::steady_clock::now();
    offMain([&] { clip->restore(user); });
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1500ms);
    EXPECT_EQ(xclipRead("UTF8_STRING"), "back again");
}

TEST_F(ClipboardFixture, WorksWhenCalledOnTheMainThreadToo) {
    clip->setString("on main");
    EXPECT_EQ(clip->string(), "on main");
    std::any snap = *clip->save();
    clip->clear();
    EXPECT_EQ(clip->string(), std::nullopt);
    clip->restore(snap);
    EXPECT_EQ(clip->string(), "on main");
}

}  // namespace
}  // namespace zanifa
