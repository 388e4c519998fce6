/*
 * Puts errors and yes/no questions in modal boxes and turns an exception leaving a handler into
 * such a box. Both box functions look at their sink first: when one is set, it gets the finished
 * text and no box is built.
 */
#include "ui/common/error_box.h"

#include "platform/error.h"
#include "ui/common/qt_text.h"

#include <QMessageBox>

#include <exception>

namespace dsl::ui {

namespace {

// The static is built at the first call, so the setter and showErrorBox share one object whatever
// the order of static initialisation.
std::function<void(const QString&)>& errorBoxSink()
{
    static std::function<void(const QString&)> sink;
    return sink;
}

std::function<bool(const QString&)>& questionSink()
{
    static std::function<bool(const QString&)> sink;
    return sink;
}

}  // namespace

namespace testing {

void setErrorBoxSink(std::function<void(const QString& text)> sink)
{
    errorBoxSink() = std::move(sink);
}

void setQuestionSink(std::function<bool(const QString& text)> sink)
{
    questionSink() = std::move(sink);
}

}  // namespace testing

void showErrorBox(QWidget* parent, const std::string& message)
{
    const QString text = messageToQt(errorBoxText(message));
    if (errorBoxSink()) {
        errorBoxSink()(text);
        return;
    }
    QMessageBox box(
        QMessageBox::Critical, QString::fromUtf8(kApplicationTitle), text, QMessageBox::Ok, parent);
    box.exec();
}

bool askYesNo(QWidget* parent, const std::string& question)
{
    const QString text = messageToQt(question);
    if (questionSink()) {
        return questionSink()(text);
    }
    QMessageBox box(QMessageBox::Question,
                    QString::fromUtf8(kApplicationTitle),
                    text,
                    QMessageBox::Yes | QMessageBox::No,
                    parent);
    // Enter therefore answers Yes, while Escape counts as No, the only button with the reject
    // meaning, and gives false.
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

bool runGuarded(QWidget* parent, const std::function<void()>& handler)
{
    try {
        handler();
        return true;
    } catch (const std::exception& e) {
        showErrorBox(parent, userMessage(e));
    } catch (...) {
        // A thrown value not derived from std::exception has no what() to read, hence the fixed
        // text.
        showErrorBox(parent, "Unbekannter Fehler");
    }
    return false;
}

}  // namespace dsl::ui
