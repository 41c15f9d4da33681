// Text limits of the controls a user types into (EM_SETTEXTLIMIT): the most
// bytes of UTF-8 the user's typing, input-method text, pasting or dropping
// may bring a text to. An edit that would pass it is refused whole (the text
// and the cursor stay) and the owner hears EN_OVERFLOW; the text a program
// sets is never cut, and one set past the limit may only get shorter.
#pragma once

#include <QPlainTextEdit>
#include <QString>

#include "ua/pm.h"

// A plain-text editor that refuses edits past its limit (0: none): the
// multi-line entry field, and the base of the field that grows.
class limited_text_edit : public QPlainTextEdit {
  public:
    limited_text_edit(QWidget* parent, window_handle self) : QPlainTextEdit(parent), self_(self) {}

    void set_limit(int most) { limit_ = most; }

    // The text as it is, every byte kept (the document's own plain text
    // would turn a no-break space into a blank).
    QString text() const;

  protected:
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    // Pasting and dropping.
    void insertFromMimeData(const QMimeData* source) override;

    window_handle self_;

  private:
    bool fits(const QString& inserted) const;
    void refuse(QEvent* e);

    int limit_ = 0;  // bytes; 0: none
};

// Sets the limit of an entry field (one that grows too), of the field of a
// combination box or of a multi-line entry field; false for another widget.
bool pm_set_text_limit(QWidget* widget, window_handle self, int most);
// Before a program sets the text of an entry field or combination box:
// that text is taken whole, whatever its length.
void pm_allow_text(QWidget* widget, const QString& text);
