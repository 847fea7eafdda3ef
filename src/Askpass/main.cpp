// vellfiles-askpass: started by ssh through SSH_ASKPASS with its prompt as the one argument.
// Prints the answer and exits 0; exits 1 on Cancel, 2 when not started by VellFiles. Nothing it
// is told or typed is logged.
#include "Askpass/AskpassPrompt.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

// The POSIX list of "NAME=value" strings, ended by a null pointer; programs have to declare it
// themselves.
extern char** environ;

namespace {

std::map<std::string, std::string> environment()
{
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        // Splits at the first equals sign, so "A=b=c" gives the name "A" and the value "b=c". An
        // entry without one is skipped, and for a repeated name emplace keeps the first.
        const char* equals = std::strchr(*entry, '=');
        if (equals)
            variables.emplace(std::string(*entry, static_cast<std::size_t>(equals - *entry)), std::string(equals + 1));
    }
    return variables;
}

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // By default QLabel guesses whether text is rich; ssh's words must appear literally, even
    // where they look like markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

int main(int argc, char** argv)
{
    // Done before QApplication exists: a refused start needs no display, and QApplication may
    // remove arguments it recognises from argv. A missing argument becomes an empty prompt.
    const auto asked = vf::AskpassPrompt::make(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString(), environment());
    if (!asked) {
        std::fputs("vellfiles-askpass is started by VellFiles only.\n", stderr);
        return 2;
    }
    QApplication application(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle(asked->title);
    dialog.setMinimumWidth(420);
    auto* layout = new QVBoxLayout(&dialog);
    if (!asked->title.isEmpty()) {
        QLabel* heading = plainLabel(asked->title, &dialog);
        QFont font = heading->font();
        font.setBold(true);
        heading->setFont(font);
        layout->addWidget(heading);
    }
    if (!asked->note.isEmpty())
        layout->addWidget(plainLabel(asked->note, &dialog));
    if (!asked->shown.isEmpty())
        layout->addWidget(plainLabel(asked->shown, &dialog));
    // Stays null for a host key, which needs no typing; the uses below test for that.
    QLineEdit* field = nullptr;
    if (asked->kind == vf::AskpassPrompt::Kind::secret) {
        field = new QLineEdit(&dialog);
        field->setEchoMode(QLineEdit::Password);
        layout->addWidget(field);
    }
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* accept = buttons->addButton(asked->accept, QDialogButtonBox::AcceptRole);
    buttons->addButton(asked->cancel, QDialogButtonBox::RejectRole);
    // Lets Enter in the password field accept the dialog.
    accept->setDefault(true);
    accept->setObjectName(QStringLiteral("accept"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (field)
        field->setFocus();
    // Escape and closing the window end here as well as the Cancel button, with nothing written to
    // stdout.
    if (dialog.exec() != QDialog::Accepted)
        return 1;
    // Encoded in the local 8-bit encoding, the counterpart of how the prompt was decoded from
    // argv. The newline ends the answer line.
    const QByteArray answer = asked->answer(field ? field->text() : QString()).toLocal8Bit() + '\n';
    std::fwrite(answer.constData(), 1, static_cast<std::size_t>(answer.size()), stdout);
    std::fflush(stdout);
    return 0;
}
