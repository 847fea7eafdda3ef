#include "PreviewWebView/PreviewWebPage.h"

#include "Platform/Spawn.h"
#include "Support/OwnThread.h"

#include <QLabel>
#include <QVBoxLayout>

#include <variant>

namespace vf {

PreviewWebPage::PreviewWebPage(QWidget* parent)
    : QWidget(parent)
    , m_problem(new QLabel(this))
{
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setAlignment(Qt::AlignCenter);
    m_problem->setWordWrap(true);
    m_problem->hide();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_problem);
}

PreviewWebPage::~PreviewWebPage()
{
    m_cancel.cancel();
}

void PreviewWebPage::show(Loader loader, Failed failed)
{
    clear();
    m_failed = std::move(failed);
    m_loading = true;
    spawn(run(QPointer<PreviewWebPage>(this), m_revision, m_cancel.token(), std::move(loader)), "PreviewWebPage.show");
}

void PreviewWebPage::clear()
{
    ++m_revision;
    m_cancel.cancel();
    m_cancel = CancelSource();
    m_failed = nullptr;
    m_loading = false;
    m_document.reset();
    m_problem->clear();
    m_problem->hide();
}

void PreviewWebPage::showProblem(const QString& text)
{
    m_problem->setText(text);
    m_problem->QWidget::show();
}

QCoro::Task<void> PreviewWebPage::run(QPointer<PreviewWebPage> page, qint64 revision, CancelToken token, Loader loader)
{
    using Outcome = std::variant<Document, std::exception_ptr>;
    auto load = [loader = std::move(loader), token]() -> Outcome {
        try {
            return Outcome(std::in_place_index<0>, loader(token));
        } catch (...) {
            return Outcome(std::in_place_index<1>, std::current_exception());
        }
    };
    auto outcome = co_await OwnThread::runUnlessCancelled(token, std::move(load));
    if (!outcome || !page || page->m_revision != revision)
        co_return;
    page->m_loading = false;
    if (outcome->index() == 0) {
        page->m_document = std::move(std::get<0>(*outcome));
    } else if (page->m_failed) {
        auto failed = page->m_failed;
        failed(std::get<1>(*outcome));
    }
}

} // namespace vf
