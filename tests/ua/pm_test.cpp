// The window layer on real widgets: list box messages and their order, texts
// cut without splitting a character, button presses queued as commands to the
// owner, and the ways a modal dialog ends.
#include <gtest/gtest.h>
#include <QKeyEvent>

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

}  // namespace
