#include "tests/app/app_fixture.h"

#include "app/preview_area.h"
#include "files/file_chooser.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>

using namespace quorlan;
using namespace quorlan::test;

namespace {

[[maybe_unused]] auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// The main window shown, with a program chosen with File, in demo mode. A timer plays the
// operator while the run or the preview holds the test's own call: it answers message boxes
// with OK and does the next step of the script whose condition holds.
struct RunWindow : AppFixture {
    std::vector<std::string> boxes; // message box texts, in order
    struct Step {
        std::function<bool()> when;
        std::function<void()> then;
    };
    std::vector<Step> script;
    size_t next = 0;
    QTimer op;

    void load(const std::string& program)
    {
        writeText(dir / "PART.NC", program);
        MainWindow& w = open();
        w.show();
        op.setInterval(5);
        QObject::connect(&op, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxes.push_back(box->text().toStdString());
                box->accept();
                return;
            }
            if (next < script.size() && script[next].when()) {
                auto then = script[next].then;
                ++next;
                then();
            }
        });
        op.start();
        // File: the program's settings file is made from the defaults, and the box saying so
        // answered.
        chooseProgram(st, (dir / "PART.NC").string(), "PART.NC");
        ASSERT_TRUE(openChosenProgram(st));
        boxes.clear();
        // The box has closed: the main window is the active one again, for its access keys.
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    QPushButton* button(int n) const
    {
        const char* names[] = {"", "Command1", "Command5", "Command2", "Command6", "Command3"};
        return find<QPushButton>(names[n]);
    }
    bool shows(int n, const char* caption) const
    {
        return button(n)->text() == caption && button(n)->isEnabled();
    }
    // An access key, as the operator types it: Alt and the letter after the "&". The button
    // shows itself pressed for a moment and clicks when it comes up again.
    void alt(Qt::Key key)
    {
        QTest::keyClick(window.get(), key, Qt::AltModifier);
        QTest::qWait(200);
    }
};

TEST_F(RunWindow, StartPauseResumeAndHaltReachTheRunFromTheWindowAndTheirAccessKeys)
{
    std::string program;
    for (int i = 0; i < 20; ++i)
        program += "G04 /1\n"; // a tenth of a second each
    load(program);
    int pausedAt = 0;
    script = {
        {[&] { return shows(1, "&Pause") && st.run.lineNumber >= 2; }, [&] { alt(Qt::Key_P); }},
        {[&] { return shows(3, "&Resume"); },
         [&] {
             pausedAt = st.run.lineNumber;
             EXPECT_EQ(ss(window->statusText()),
                       "Program is paused.  [Resume] to continue,  [Return] to jog.");
             EXPECT_FALSE(find("Picture1(2)")->isVisible()); // the preview area is in front
             alt(Qt::Key_R);
         }},
        {[&] { return shows(5, "&Halt") && st.run.lineNumber > pausedAt; },
         [&] { alt(Qt::Key_H); }},
    };
    ASSERT_TRUE(shows(3, "&Start"));
    alt(Qt::Key_S); // returns when the run has ended
    EXPECT_EQ(next, script.size());
    EXPECT_GE(pausedAt, 2);
    EXPECT_LT(st.run.lineNumber, 20);
    EXPECT_EQ(boxes, std::vector<std::string>{"Program execution aborted."});
    for (int n = 1; n <= 5; ++n)
        EXPECT_TRUE(button(n)->isEnabled()) << n;
    EXPECT_EQ(button(3)->text(), "&Start");
    EXPECT_TRUE(find("Picture1(2)")->isVisible());
    EXPECT_TRUE(find("CommandFile")->isEnabled());

    // The same from mouse clicks, to the end this time.
    script.clear();
    next = 0;
    boxes.clear();
    writeText(dir / "PART.NC", "G04 /1\nG04 /1\n");
    QTest::mouseClick(button(3), Qt::LeftButton);
    EXPECT_EQ(boxes, std::vector<std::string>{"Program execution completed."});
}

TEST_F(RunWindow, ClosingTheWindowDuringARunRunsTheShutdownAndEndsTheProcess)
{
    std::string program;
    for (int i = 0; i < 50; ++i)
        program += "G04 /1\n";
    load(program);
    bool ended = false;
    bool runningAtEnd = false;
    bool cardOpenAtEnd = true;
    window->endProcess = [&] {
        ended = true;
        runningAtEnd = st.run.running;
        cardOpenAtEnd = st.servo.cardOpen;
        EXPECT_TRUE(operationStop(st).requested());
    };
    script = {{[&] { return st.run.lineNumber == 2; }, [&] { window->close(); }}};
    QTest::mouseClick(button(3), Qt::LeftButton);
    EXPECT_TRUE(ended);
    // The run returned, stopped, before the process ends, and the shutdown ran before that.
    EXPECT_FALSE(runningAtEnd);
    EXPECT_FALSE(cardOpenAtEnd);
    EXPECT_LE(st.run.lineNumber, 3);
}

// "m:ss" as seconds; none for any other text.
std::optional<int> clockSeconds(std::string_view t)
{
    const auto colon = t.find(':');
    if (colon == 0 || colon == std::string_view::npos || t.size() != colon + 3 || t[colon + 1] > '5')
        return std::nullopt;
    int minutes = 0;
    for (char c : t.substr(0, colon)) {
        if (c < '0' || c > '9')
            return std::nullopt;
        minutes = 10 * minutes + (c - '0');
    }
    for (char c : t.substr(colon + 1))
        if (c < '0' || c > '9')
            return std::nullopt;
    return 60 * minutes + 10 * (t[colon + 1] - '0') + (t[colon + 2] - '0');
}

// "Cycle m:ss".
bool isCycleTime(std::string_view t)
{
    return t.substr(0, 6) == "Cycle " && clockSeconds(t.substr(6));
}

// "m:ss / m:ss left" as elapsed and left, in seconds.
std::optional<std::pair<int, int>> elapsedAndLeft(std::string_view t)
{
    const auto slash = t.find(" / ");
    if (slash == std::string_view::npos || t.size() < 5 || t.substr(t.size() - 5) != " left")
        return std::nullopt;
    const auto elapsed = clockSeconds(t.substr(0, slash));
    const auto left = clockSeconds(t.substr(slash + 3, t.size() - 5 - slash - 3));
    if (!elapsed || !left)
        return std::nullopt;
    return std::pair{*elapsed, *left};
}

// The cycle label under the program's name: "Cycle ..." while the time is worked out, then the
// time; during a run elapsed and left, standing while the run stands paused.
TEST_F(RunWindow, CycleLabelShowsTheCycleTimeThenElapsedAndLeftStandingWhilePaused)
{
    std::vector<std::string> seen; // every text the label showed, in order, no repeats
    QTimer watch;
    watch.setInterval(0); // at every pass of the event loop
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const std::string text = find<QLabel>("cycleLabel")->text().toStdString();
        if (seen.empty() || seen.back() != text)
            seen.push_back(text);
    });
    watch.start();
    auto dwells = [](int n) {
        std::string program;
        for (int i = 0; i < n; ++i)
            program += "G04 /1\n"; // a tenth of a second each
        return program;
    };
    load(dwells(5));
    auto label = [&] { return find<QLabel>("cycleLabel")->text().toStdString(); };
    auto waitFor = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 3000 && !done(); ++i)
            runEvents(5);
        return done();
    };
    ASSERT_TRUE(waitFor([&] { return isCycleTime(label()); })) << label();
    const auto working = std::find(seen.begin(), seen.end(), "Cycle ...");
    ASSERT_NE(working, seen.end()) << ::testing::PrintToString(seen);
    EXPECT_TRUE(isCycleTime(*std::next(working))) << ::testing::PrintToString(seen);
    const std::string first = label();

    // A program changed on disk is worked out again.
    writeText(dir / "PART.NC", dwells(40));
    seen.clear();
    ASSERT_TRUE(waitFor([&] {
        return isCycleTime(label()) && label() != first;
    })) << label();
    EXPECT_EQ(seen.at(1), "Cycle ...") << ::testing::PrintToString(seen);

    std::string atPause, afterStanding;
    script = {
        {[&] { return shows(1, "&Pause") && st.run.lineNumber >= 5; }, [&] { alt(Qt::Key_P); }},
        {[&] { return shows(3, "&Resume"); },
         [&] {
             runEvents(100);
             atPause = label();
             runEvents(2200);
             afterStanding = label();
             alt(Qt::Key_R);
         }},
    };
    seen.clear();
    alt(Qt::Key_S); // returns when the run has ended
    EXPECT_EQ(next, script.size());
    EXPECT_TRUE(elapsedAndLeft(atPause)) << atPause;
    EXPECT_EQ(afterStanding, atPause);
    // Elapsed grew and what is left shrank over the run, and went on after the Resume.
    std::vector<std::string> during;
    for (const std::string& t : seen)
        if (elapsedAndLeft(t))
            during.push_back(t);
    ASSERT_GE(during.size(), 3u) << ::testing::PrintToString(seen);
    const auto resumedAt = std::find(during.begin(), during.end(), atPause);
    ASSERT_NE(resumedAt, during.end());
    EXPECT_NE(resumedAt + 1, during.end()) << "nothing after the Resume";
    for (size_t i = 1; i < during.size(); ++i) {
        EXPECT_GE(elapsedAndLeft(during[i])->first, elapsedAndLeft(during[i - 1])->first) << during[i];
        EXPECT_LE(elapsedAndLeft(during[i])->second, elapsedAndLeft(during[i - 1])->second) << during[i];
    }
    // After the run the cycle time again.
    EXPECT_TRUE(waitFor([&] { return isCycleTime(label()); })) << label();
}

// The turned profile: 0.5 stock, turned down to 0.3 over Z 0 to -2, mirrored about the axis.
TEST_F(RunWindow, PreviewShowsTheShaftProfileInRed)
{
    load("G00 X0.6 Z0.1\n"
         "G01 X0.3 F10\n"
         "G01 Z-2\n"
         "G01 X0.6\n");
    st.settings.workOffset[0] = 0.5;
    script = {{[&] { return st.preview.passFinished; },
               [&] { QTest::mouseClick(button(5), Qt::LeftButton); }}};
    QTest::mouseClick(button(4), Qt::LeftButton); // returns when preview mode has ended
    ASSERT_EQ(next, script.size());
    EXPECT_TRUE(boxes.empty());

    PreviewArea* area = window->previewArea();
    const QImage& image = area->image();
    EXPECT_EQ(area->window(), QRectF(-5, -1, 6, 2));
    auto colour = [&](double z, double x) {
        const QPointF p = area->toPixels(z, x);
        const QRgb c = image.pixel(static_cast<int>(p.x()), static_cast<int>(p.y()));
        if (c == qRgb(255, 0, 0))
            return 'r';
        return c == qRgb(0, 0, 0) ? 'k' : '?';
    };
    struct Case {
        double z, x;
        char want;
    };
    const Case cases[] = {
        {-1, 0, 'r'},    {-1, 0.25, 'r'},  {-1, -0.25, 'r'}, // the turned part
        {-1, 0.35, 'k'}, {-1, -0.35, 'k'}, {-1, 0.45, 'k'},  // cut away, both sides
        {-3, 0.45, 'r'}, {-3, -0.45, 'r'},                    // the untouched stock
        {-3, 0.55, 'k'}, {0.5, 0, 'k'},                        // outside the stock
    };
    for (const Case& c : cases)
        EXPECT_EQ(colour(c.z, c.x), c.want) << c.z << " " << c.x;
    // In proportion: the turned part's red is 0.6 of the stock's 1.0 across.
    auto redRows = [&](double z) {
        const int col = static_cast<int>(area->toPixels(z, 0).x());
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            n += image.pixel(col, y) == qRgb(255, 0, 0);
        return n;
    };
    const double ratio = static_cast<double>(redRows(-1)) / redRows(-3);
    EXPECT_NEAR(ratio, 0.6, 0.06);
}

// Drawn at once (Preview clicked with Shift), then animated by Redraw: the same red stock and
// the same turned profile, every pixel that differs matched by one of its colour a pixel away.
TEST_F(RunWindow, PreviewAtOnceLeavesTheProfileTheAnimationLeaves)
{
    load("G00 X0.6 Z0.1\n"
         "G01 X0.45 F10\n"
         "G01 Z-0.5\n"
         "G02 X0.35 Z-0.6 R0.1\n"
         "G01 Z-1.1\n"
         "G03 X0.45 Z-1.2 R0.1\n"
         "G00 X0.5 Z-1.3\n"
         "G33 X0.42 Z-2 K0.05 I0.02\n"
         "G00 X0.5 Z-2.2\n"
         "G74 X0.3 Z-3 I0.05 F5\n"
         "G01 X0.2 Z-3.5\n");
    st.settings.workOffset[0] = 0.5;
    EXPECT_EQ(button(4)->toolTip(), "Shift+click or Shift+Alt+V: the whole toolpath drawn at once");
    QImage atOnce, animated;
    QString progress;
    PreviewArea* area = window->previewArea();
    script = {{[&] { return st.preview.passFinished; },
               [&] {
                   atOnce = area->image().copy();
                   progress = find<QLabel>("Label8")->text();
                   EXPECT_TRUE(shows(3, "Redraw"));
                   EXPECT_TRUE(shows(5, "Close Preview"));
                   EXPECT_TRUE(button(4)->toolTip().isEmpty());
                   QTest::mouseClick(button(3), Qt::LeftButton);
               }},
              {[&] { return st.preview.passFinished; },
               [&] {
                   animated = area->image().copy();
                   QTest::mouseClick(button(5), Qt::LeftButton);
               }}};
    QTest::mouseClick(button(4), Qt::LeftButton, Qt::ShiftModifier); // returns when it has ended
    ASSERT_EQ(next, script.size());
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(progress, "100% complete");
    ASSERT_EQ(atOnce.size(), animated.size());

    // Every pixel of one image has its colour within a pixel in the other.
    auto near = [](const QImage& in, int x, int y, QRgb c) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int px = x + dx, py = y + dy;
                if (in.valid(px, py) && in.pixel(px, py) == c)
                    return true;
            }
        return false;
    };
    int differ = 0, unmatched = 0;
    for (int y = 0; y < atOnce.height(); ++y)
        for (int x = 0; x < atOnce.width(); ++x) {
            const QRgb a = atOnce.pixel(x, y), b = animated.pixel(x, y);
            if (a == b)
                continue;
            ++differ;
            unmatched += !near(animated, x, y, a) || !near(atOnce, x, y, b);
        }
    EXPECT_EQ(unmatched, 0) << differ << " pixels differ";
    // And the profile is there: turned to 0.35 between the arcs, the stock beyond the cycle.
    auto colour = [&](double z, double x) {
        const QPointF p = area->toPixels(z, x);
        return atOnce.pixel(static_cast<int>(p.x()), static_cast<int>(p.y()));
    };
    EXPECT_EQ(colour(-0.8, 0.3), qRgb(255, 0, 0));
    EXPECT_EQ(colour(-0.8, 0.4), qRgb(0, 0, 0));
    EXPECT_EQ(colour(-0.8, -0.4), qRgb(0, 0, 0));
    EXPECT_EQ(colour(-2.8, 0.25), qRgb(255, 0, 0));
    EXPECT_EQ(colour(-2.8, 0.35), qRgb(0, 0, 0));
    EXPECT_EQ(colour(-4, 0.45), qRgb(255, 0, 0));
}

// Shift+Alt+V as the operator types it: the whole program drawn at once in preview mode.
TEST_F(RunWindow, ShiftAltVDrawsAtOnce)
{
    load("G00 X0.6 Z0.1\nG01 X0.3 F10\nG01 Z-2\nG01 X0.6\n");
    // The animation lets the window's events in while it draws a line; at once, four lines
    // are drawn between two of their passes.
    bool seenDrawing = false;
    script = {{[&] {
                   seenDrawing = seenDrawing || st.preview.drawing;
                   return st.preview.passFinished;
               },
               [&] { QTest::mouseClick(button(5), Qt::LeftButton); }}};
    QTest::keyClick(window->windowHandle(), Qt::Key_V, Qt::ShiftModifier | Qt::AltModifier);
    QTest::qWait(200);
    EXPECT_EQ(next, script.size());
    EXPECT_EQ(st.run.lineNumber, 4);
    EXPECT_FALSE(seenDrawing);
    EXPECT_TRUE(shows(4, "Pre&view"));
}

} // namespace
