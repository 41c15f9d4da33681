// The window layer on real widgets: list box messages and their order, texts
// cut without splitting a character, button presses queued as commands to the
// owner, the ways a modal dialog ends, and the entry field that grows.
#include <gtest/gtest.h>
#include <QKeyEvent>
#include <QMimeData>
#include <QScreen>
#include <QScrollBar>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ua_harness.h"

namespace {

class WindowLayer : public ::testing::Test {
  protected:
    window_handle dialog = HWND_NONE;
    void SetUp() override {
        start_windows();
        dialog = win_load_dlg(HWND_DESKTOP, HWND_DESKTOP, EVENT_WINPROC, 0, DLG_EVENT);
        ASSERT_NE(dialog, HWND_NONE);
    }
    void TearDown() override { win_terminate(); }
    msg_result to_list(uint16_t message, msg_param first = 0, msg_param second = 0) {
        return win_send_dlg_item_msg(dialog, EV_YEAR_LIST, message, first, second);
    }
    std::string item_text(int16_t index, int16_t most) {
        char buffer[100] = {};
        msg_result length = to_list(LM_QUERYITEMTEXT, mp_from_shorts(index, most), mp_from_pointer(buffer));
        EXPECT_EQ(size_t(length), std::string(buffer).size());
        return buffer;
    }
};

// A sorted insert uses the agent's order: case folded to lower, so "_" comes
// before letters; equal texts stay in the order they came.
TEST_F(WindowLayer, ListBoxKeepsTheAgentsOrderAndAnswersItsMessages) {
    for (const char* text : {"b", "_x", "B", "a", "A", "ab"})
        to_list(LM_INSERTITEM, mp_from_shorts(LIT_SORTASCENDING, 0), mp_from_pointer(text));
    EXPECT_EQ(items(dialog, EV_YEAR_LIST), (std::vector<std::string>{"_x", "a", "A", "ab", "b", "B"}));
    EXPECT_EQ(to_list(LM_QUERYITEMCOUNT), 6);
    EXPECT_EQ(to_list(LM_QUERYSELECTION, mp_from_shorts(LIT_FIRST, 0)), LIT_NONE);
    ASSERT_TRUE(choose(dialog, EV_YEAR_LIST, "ab"));
    EXPECT_EQ(to_list(LM_QUERYSELECTION, mp_from_shorts(LIT_FIRST, 0)), 3);
    EXPECT_EQ(to_list(LM_QUERYSELECTION, mp_from_shorts(3, 0)), LIT_NONE);  // none after it
    EXPECT_EQ(item_text(3, 99), "ab");
    EXPECT_EQ(item_text(3, 1), "a");
    EXPECT_EQ(to_list(LM_DELETEITEM, mp_from_shorts(0, 0)), 5);
    EXPECT_EQ(item_text(0, 99), "a");
    to_list(LM_DELETEALL);
    EXPECT_EQ(to_list(LM_QUERYITEMCOUNT), 0);
}

// Texts cross the layer as UTF-8; a limit that falls inside a character
// leaves the whole character out.
TEST_F(WindowLayer, TextsAreCutWithoutSplittingACharacter) {
    ASSERT_TRUE(win_set_dlg_item_text(dialog, EV_NAME, "Caf\xC3\xA9!"));
    EXPECT_EQ(control<QLineEdit>(dialog, EV_NAME)->text(), QString::fromUtf8("Café!"));
    struct cut {
        int16_t most;
        const char* text;
    };
    for (cut c : {cut{99, "Caf\xC3\xA9!"}, cut{5, "Caf\xC3\xA9"}, cut{4, "Caf"}, cut{0, ""}}) {
        char buffer[100];
        int16_t length = win_query_dlg_item_text(dialog, EV_NAME, c.most, buffer);
        EXPECT_STREQ(buffer, c.text) << c.most;
        EXPECT_EQ(length, int16_t(std::string(c.text).size()));
    }
    // A multi-line field gives its lines back byte for byte: no-break spaces
    // stay (the document's plain text would make them blanks).
    const char* rows =
        "A=1\xC2\xA0"
        "2\nB=\xC2\xA0";
    ASSERT_TRUE(win_set_dlg_item_text(dialog, EV_ENVIRONMENT, rows));
    char buffer[100];
    win_query_dlg_item_text(dialog, EV_ENVIRONMENT, 99, buffer);
    EXPECT_STREQ(buffer, rows);
}

// A press is not handled at once: it waits in the queue as WM_COMMAND with
// the button's id, addressed to the button's owner.
TEST_F(WindowLayer, ButtonPressIsQueuedAsCommandToItsOwner) {
    press(dialog, EV_YEAR_DEL);
    queue_message m;
    ASSERT_TRUE(win_peek_msg(&m, true));
    EXPECT_EQ(m.window, dialog);
    EXPECT_EQ(m.message, WM_COMMAND);
    EXPECT_EQ(mp_low(m.first), EV_YEAR_DEL);
    EXPECT_EQ(mp_high(m.first), CMDSRC_PUSHBUTTON);
    EXPECT_FALSE(win_peek_msg(&m, true));
}

// Escape, and closing the window, cancel a modal dialog like its Cancel
// button; a WM_QUIT ends it too and stays queued for the loop outside.
TEST_F(WindowLayer, ModalDialogEndsByCancelEscapeCloseOrQuit) {
    const std::vector<std::function<void()>> endings = {
        [this] { press(dialog, EV_CANCEL); },
        [this] {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(pm_widget(dialog), &escape);
        },
        [this] { pm_widget(dialog)->close(); },
    };
    for (const auto& end : endings) {
        ua_driver driver;
        driver.then([this] { return win_is_window_visible(dialog); }).act(end);
        EXPECT_EQ(win_process_dlg(dialog), 1);
        EXPECT_TRUE(driver.done());
        EXPECT_FALSE(win_is_window_visible(dialog));
    }
    ua_driver driver;
    driver.act([] { win_post_msg(HWND_NONE, WM_QUIT, 0, 0); });
    EXPECT_EQ(win_process_dlg(dialog), 0);
    queue_message m;
    EXPECT_FALSE(win_get_msg(&m, HWND_NONE, 0, 0));
    EXPECT_EQ(m.message, WM_QUIT);
}

// Another thread may post: the waiting loop wakes and gets the message; a
// window's timer posts WM_TIMER with its id until it is stopped.
TEST_F(WindowLayer, PostsFromAnotherThreadAndTimersReachTheQueue) {
    std::thread poster([this] { win_post_msg(dialog, WM_USER + 7, 42, 0); });
    queue_message m;
    ASSERT_TRUE(win_get_msg(&m, HWND_NONE, 0, 0));
    poster.join();
    EXPECT_EQ(m.window, dialog);
    EXPECT_EQ(m.message, WM_USER + 7);
    EXPECT_EQ(m.first, 42);

    ASSERT_TRUE(win_start_timer(dialog, 3, 5));
    ASSERT_TRUE(win_get_msg(&m, HWND_NONE, 0, 0));
    EXPECT_EQ(m.message, WM_TIMER);
    EXPECT_EQ(mp_low(m.first), 3);
    EXPECT_TRUE(win_stop_timer(dialog, 3));
    EXPECT_FALSE(win_stop_timer(dialog, 3));
}

// ---- The entry field that grows ------------------------------------------------

// Whether the field `id` told its owner of a refused edit; the queue is emptied.
bool overflow_told(int16_t id) {
    bool told = false;
    queue_message m;
    while (win_peek_msg(&m, true))
        told |= m.message == WM_CONTROL && mp_low(m.first) == id && mp_high(m.first) == EN_OVERFLOW;
    return told;
}

// A short text draws as a one-line entry field in the same place draws it,
// so that the dialog looks as it did before its fields grew.
TEST_F(WindowLayer, GrowingFieldWithAShortTextDrawsAsAnEntryField) {
    QWidget* field = pm_widget(win_window_from_id(dialog, EV_ACTION));
    QLineEdit plain(field->parentWidget());
    plain.setGeometry(field->geometry());
    for (const char* text : {"", "rsync -a /home/me \"/backup/my files\"", "Caf\xC3\xA9 \xE2\x82\xAC 5"}) {
        ASSERT_TRUE(win_set_dlg_item_text(dialog, EV_ACTION, text));
        plain.setText(QString::fromUtf8(text));
        EXPECT_EQ(field->grab().toImage(), plain.grab().toImage()) << text;
    }
}

// The field takes a line more of height for every line of its text up to
// GROW_LINES_MOST, then scrolls; what lies below it moves down by as much and
// the dialog grows, while its row and the groups beside it stay. A short
// text again puts every window back where the template put it.
TEST_F(WindowLayer, GrowingFieldMovesWhatLiesBelowItAndComesBack) {
    win_show_window(dialog, true);
    std::map<int16_t, QRect> placed;
    for (window_handle h = pm_next_child(dialog, 0); h != HWND_NONE; h = pm_next_child(dialog, h))
        if (win_query_window_id(h) != -1) placed[win_query_window_id(h)] = pm_widget(h)->geometry();
    const QSize frame = pm_widget(dialog)->size();
    auto* field = control<QPlainTextEdit>(dialog, EV_ACTION);
    auto at = [this](int16_t id) { return pm_widget(win_window_from_id(dialog, id))->geometry(); };

    std::vector<int> heights;  // each height the field took, as its text grew a word at a time
    std::string text = "/bin/echo";
    while (text.size() < 4000) {
        text += " word";
        win_set_dlg_item_text(dialog, EV_ACTION, text.c_str());
        if (heights.empty() || field->height() != heights.back()) heights.push_back(field->height());
    }
    ASSERT_EQ(heights.size(), size_t(GROW_LINES_MOST));
    EXPECT_EQ(heights[0], placed[EV_ACTION].height());
    const int line = heights[1] - heights[0];
    EXPECT_GT(line, 0);
    for (size_t i = 1; i < heights.size(); ++i) EXPECT_EQ(heights[i] - heights[i - 1], line) << i;
    EXPECT_TRUE(field->verticalScrollBar()->isVisible());
    EXPECT_EQ(field_text(dialog, EV_ACTION), text);

    const int extra = field->height() - placed[EV_ACTION].height();
    EXPECT_EQ(pm_widget(dialog)->size(), frame + QSize(0, extra));
    EXPECT_EQ(at(EV_ACTION).topLeft(), placed[EV_ACTION].topLeft());
    for (int16_t below :
         {EV_YEAR_LIST, EV_MONTH_FIRST, EV_HOUR_FIRST, EV_DONE, EV_WORLD_GROUP, EV_DIRECTORY, EV_ENVIRONMENT})
        EXPECT_EQ(at(below), placed[below].translated(0, extra)) << below;
    for (int16_t beside : {EV_NAME, EV_PRIO_VALUE, EV_PREVIEW_GROUP, int16_t(EV_PREVIEW_FIRST + 4),
                           EV_LIMITS_GROUP, EV_LIMITS_TEXT, EV_KEPT_MINUTES})
        EXPECT_EQ(at(beside), placed[beside]) << beside;
    // The Advanced group holds the directory: it grows with it, what lies
    // below the directory moves down by both fields' growth, and the column
    // beside it (the environment under its label) by the action's only.
    win_set_dlg_item_text(dialog, EV_DIRECTORY, ("/srv/" + std::string(300, 'd')).c_str());
    const int directory_extra = at(EV_DIRECTORY).height() - placed[EV_DIRECTORY].height();
    EXPECT_GT(directory_extra, 0);
    EXPECT_EQ(at(EV_WORLD_GROUP).height(), placed[EV_WORLD_GROUP].height() + directory_extra);
    EXPECT_EQ(at(EV_ZONE), placed[EV_ZONE].translated(0, extra + directory_extra));
    EXPECT_EQ(at(EV_ENVIRONMENT), placed[EV_ENVIRONMENT].translated(0, extra));
    EXPECT_EQ(pm_widget(dialog)->size(), frame + QSize(0, extra + directory_extra));

    win_set_dlg_item_text(dialog, EV_DIRECTORY, "");
    win_set_dlg_item_text(dialog, EV_ACTION, "true");
    for (const auto& [id, rect] : placed) EXPECT_EQ(at(id), rect) << id;
    EXPECT_EQ(pm_widget(dialog)->size(), frame);
    EXPECT_FALSE(field->verticalScrollBar()->isVisible());
}

// A dialog grows no further than its screen's bottom: in a font large
// enough that little room is left there, the field takes the whole lines that
// fit and scrolls.
TEST_F(WindowLayer, GrowingFieldStaysWithinTheScreen) {
    const QFont font = QApplication::font();
    QFont large = font;
    large.setPointSizeF(font.pointSizeF() * 1.4);
    QApplication::setFont(large);
    window_handle tall = win_load_dlg(HWND_DESKTOP, HWND_DESKTOP, EVENT_WINPROC, 0, DLG_EVENT);
    win_show_window(tall, true);
    auto* field = control<QPlainTextEdit>(tall, EV_ACTION);
    const int one_line = field->height();
    std::string text = "/bin/echo";
    while (text.size() < 4000) text += " word";
    win_set_dlg_item_text(tall, EV_ACTION, text.c_str());
    const int screen = pm_widget(tall)->screen()->availableGeometry().height();
    EXPECT_LE(pm_widget(tall)->frameGeometry().height(), screen);
    EXPECT_LT(field->height() - one_line, (GROW_LINES_MOST - 1) * QFontMetrics(large).height());
    EXPECT_TRUE(field->verticalScrollBar()->isVisible());
    win_destroy_window(tall);
    QApplication::setFont(font);
}

// Pasting or typing past a field's limit is refused whole and told to its
// owner, never cut; what fits goes in, over a selection too; a text the
// program set past the limit is kept whole and may get shorter, not longer.
// So in every kind of field a user types into: one that grows, a plain
// entry field, a combination box's and a multi-line one.
TEST_F(WindowLayer, FieldsRefuseEditsPastTheirLimit) {
    struct paste_case {
        const char* before;
        int select_from, select_to;
        const char* pasted;
        const char* after;  // the field's text; refused when it is `before`
    };
    const paste_case cases[] = {
        {"12345678", 8, 8, "9A", "123456789A"},        // to the limit exactly
        {"12345678", 8, 8, "9AB", "12345678"},         // one past it
        {"12345678", 0, 3, "abcde", "abcde45678"},     // over a selection
        {"123456789", 9, 9, "\xC3\xA9", "123456789"},  // a character of two bytes, one left
        {"\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", 3, 3, "12",
         "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"},       // 11 bytes
        {"123456789012", 12, 12, "x", "123456789012"},  // the program's longer text: not longer
        {"123456789012", 0, 3, "ab", "ab456789012"},    // but shorter
    };
    for (int16_t id : {EV_ACTION, EV_NAME, EV_PRIO_CLASS, EV_ENVIRONMENT}) {
        EXPECT_EQ(win_send_dlg_item_msg(dialog, id, EM_SETTEXTLIMIT, mp_from_shorts(10, 0), 0), 1) << id;
        for (const paste_case& c : cases) {
            win_set_dlg_item_text(dialog, id, c.before);
            overflow_told(id);
            select_text(dialog, id, c.select_from, c.select_to);
            paste_here(dialog, id, c.pasted);
            EXPECT_EQ(field_text(dialog, id), c.after) << id << " " << c.pasted;
            EXPECT_EQ(overflow_told(id), std::string(c.after) == c.before) << id << " " << c.pasted;
        }
        win_set_dlg_item_text(dialog, id, "1234567890");
        overflow_told(id);
        QKeyEvent typed(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
        QApplication::sendEvent(keys_of(dialog, id), &typed);
        EXPECT_EQ(field_text(dialog, id), "1234567890") << id;
        EXPECT_TRUE(overflow_told(id)) << id;
        // A text dropped on it goes in while it fits, and is refused past it.
        QMimeData dragged;
        dragged.setText(QStringLiteral("yy"));
        QWidget* target = keys_of(dialog, id);
        if (auto* lines = qobject_cast<QPlainTextEdit*>(target)) target = lines->viewport();
        win_set_dlg_item_text(dialog, id, "12345678");
        overflow_told(id);
        for (bool refused : {false, true}) {
            QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &enter);  // a drop goes where its drag entered
            QDropEvent drop(QPointF(2, 2), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &drop);
            EXPECT_EQ(field_text(dialog, id), "yy12345678") << id;
            EXPECT_EQ(overflow_told(id), refused) << id;
        }
    }
    // A line typed into the multi-line field counts as its byte.
    win_set_dlg_item_text(dialog, EV_ENVIRONMENT, "A=12345");
    select_text(dialog, EV_ENVIRONMENT, 7, 7);
    for (int i = 0; i < 4; ++i) {
        QKeyEvent line(QEvent::KeyPress, Qt::Key_Return, i == 0 ? Qt::ShiftModifier : Qt::NoModifier, "\r");
        QApplication::sendEvent(keys_of(dialog, EV_ENVIRONMENT), &line);
    }
    EXPECT_EQ(field_text(dialog, EV_ENVIRONMENT), "A=12345\n\n\n");
    EXPECT_TRUE(overflow_told(EV_ENVIRONMENT));
    // The field that grows leaves Enter to the dialog.
    auto* field = control<QPlainTextEdit>(dialog, EV_ACTION);
    win_set_dlg_item_text(dialog, EV_ACTION, "1234567890");
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QApplication::sendEvent(field, &enter);
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_EQ(field_text(dialog, EV_ACTION), "1234567890");
    EXPECT_FALSE(overflow_told(EV_ACTION));
    // Tabbed into, it selects its text, so that a key typed replaces it.
    QFocusEvent tabbed_in(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(field, &tabbed_in);
    QApplication::sendEvent(field, &typed);
    EXPECT_EQ(field_text(dialog, EV_ACTION), "x");
    EXPECT_FALSE(overflow_told(EV_ACTION));
}

// ---- Static texts that do not fit ----------------------------------------------

// A static text that fits its control is left to the label; one that does
// not shows the lines that fit, the last cut with an ellipsis, and a word
// too long for a line is broken inside rather than cut at the edge.
TEST_F(WindowLayer, StaticTextsTooLongForTheirControlAreCutWithAnEllipsis) {
    const QFont font = QApplication::font();
    const QFontMetrics metrics(font);
    const int line = metrics.lineSpacing(),
              across = metrics.horizontalAdvance(QStringLiteral("abcdefghij")) * 3;
    std::string long_words = "Runs: /usr/bin/rsync";
    while (long_words.size() < 4000) long_words += " /home/me/Documents/";
    const std::string one_word(60, 'w');  // about two lines' worth, with no blank
    struct fit_case {
        std::string text;
        bool wrap;
        int lines;  // the room, in lines
        int shown;  // lines drawn by the layer, the last cut; 0: the label draws it; -1: all of it, broken
    };
    const fit_case cases[] = {
        {"Runs: echo hi", false, 1, 0}, {long_words, false, 1, 1},
        {"Runs: echo hi", true, 2, 0},  {long_words, true, 2, 2},
        {long_words, true, 3, 3},       {one_word, true, 4, -1},  // the label would run it past the edge
        {one_word, true, 1, 1},
    };
    for (const fit_case& c : cases) {
        const QString text = QString::fromStdString(c.text);
        const QStringList lines = pm_fitted_lines(text, font, QSize(across, c.lines * line), c.wrap);
        const std::string what = c.text.substr(0, 20) + " in " + std::to_string(c.lines);
        for (const QString& l : lines) EXPECT_LE(metrics.horizontalAdvance(l), across) << what;
        if (c.shown < 0) {
            EXPECT_GT(lines.size(), 1) << what;
            EXPECT_EQ(lines.join(QString()), text) << what;
        } else {
            ASSERT_EQ(int(lines.size()), c.shown) << what;
            if (c.shown > 0) {
                EXPECT_TRUE(lines.back().endsWith(QChar(0x2026))) << what;
            }
        }
    }
}

}  // namespace
