// Text limits in bytes of UTF-8 for the controls a user types into: the
// entry field (a validator, which sees every edit of a one-line field:
// typing, input methods, pasting by key, menu or middle button, dropping),
// the field of a combination box (the same), and the plain-text editors of
// the multi-line field and of the field that grows.
#include "ua/pm_text_limit.h"

#include <QComboBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTextCursor>
#include <QValidator>
#include <algorithm>
#include <climits>

#include "ua/pm_qt.h"

namespace {

qsizetype utf8_size(const QString& text) { return text.toUtf8().size(); }

// Whether an edit that leaves `after` where `now` was keeps to the limit: at
// most `limit` bytes, or no longer than a longer text the program set.
bool within(int limit, qsizetype now, qsizetype after) {
    return limit <= 0 || after <= std::max<qsizetype>(limit, now);
}

class byte_limit : public QValidator {
  public:
    byte_limit(QObject* parent, window_handle self) : QValidator(parent), self_(self) {}

    void set_limit(int most) { limit_ = most; }
    void allow(const QString& text) { held_ = utf8_size(text); }

    // Every edit of the field comes here with the text it would leave; one
    // refused is undone by the field.
    State validate(QString& input, int&) const override {
        const qsizetype after = utf8_size(input);
        if (!within(limit_, held_, after)) {
            pm_notify_owner(self_, EN_OVERFLOW);
            return Invalid;
        }
        held_ = after;
        return Acceptable;
    }

  private:
    window_handle self_;
    int limit_ = 0;
    mutable qsizetype held_ = 0;  // bytes of the text the field holds
};

QLineEdit* line_edit_of(QWidget* widget) {
    if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->lineEdit();
    return qobject_cast<QLineEdit*>(widget);
}

}  // namespace

QString limited_text_edit::text() const {
    QString raw = document()->toRawText();
    raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return raw;
}

void limited_text_edit::keyPressEvent(QKeyEvent* e) {
    // Shift+Enter starts a new line as Enter does, not a line separator
    // inside the line.
    if (e->matches(QKeySequence::InsertLineSeparator)) {
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        keyPressEvent(&enter);
        return e->setAccepted(enter.isAccepted());
    }
    const bool line = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    const QString typed = line ? QStringLiteral("\n") : e->text();
    const bool inserts =
        line || (!typed.isEmpty() &&
                 (typed.at(0).isPrint() || (typed == QStringLiteral("\t") && !tabChangesFocus())));
    if (inserts && !isReadOnly() && !fits(typed)) return refuse(e);
    QPlainTextEdit::keyPressEvent(e);
}

void limited_text_edit::inputMethodEvent(QInputMethodEvent* e) {
    if (!e->commitString().isEmpty() && !fits(e->commitString())) return refuse(e);
    QPlainTextEdit::inputMethodEvent(e);
}

void limited_text_edit::insertFromMimeData(const QMimeData* source) {
    if (source->hasText() && !fits(source->text())) return refuse(nullptr);
    QPlainTextEdit::insertFromMimeData(source);
}

bool limited_text_edit::fits(const QString& inserted) const {
    if (limit_ <= 0) return true;
    const QTextCursor cursor = textCursor();
    const QString now = text();
    const QString after = now.left(cursor.selectionStart()) + inserted + now.mid(cursor.selectionEnd());
    return within(limit_, utf8_size(now), utf8_size(after));
}

void limited_text_edit::refuse(QEvent* e) {
    if (e != nullptr) e->accept();
    pm_notify_owner(self_, EN_OVERFLOW);
}

bool pm_set_text_limit(QWidget* widget, window_handle self, int most) {
    if (auto* edit = dynamic_cast<limited_text_edit*>(widget)) {
        edit->set_limit(most);
        return true;
    }
    QLineEdit* line = line_edit_of(widget);
    if (line == nullptr) return false;
    auto* limit = dynamic_cast<byte_limit*>(const_cast<QValidator*>(line->validator()));
    if (limit == nullptr) {
        limit = new byte_limit(line, self);
        limit->allow(line->text());
        line->setValidator(limit);
    }
    limit->set_limit(most);
    // The field's own bound in characters would cut a long paste before
    // the limit could refuse it.
    line->setMaxLength(INT_MAX);
    return true;
}

void pm_allow_text(QWidget* widget, const QString& text) {
    QLineEdit* line = line_edit_of(widget);
    if (line == nullptr) return;
    if (auto* limit = dynamic_cast<byte_limit*>(const_cast<QValidator*>(line->validator())))
        limit->allow(text);
}
