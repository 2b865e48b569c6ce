#include "ui/desktophost.h"

#include <QCoreApplication>
#include <QWidget>

DesktopHost::DesktopHost(QWidget& window, std::function<bool()> abandoned, EventBudget budget)
    : window_(window)
    , abandoned_(std::move(abandoned))
    , budget_(budget)
{
    if (budget_.checkEvery == 0)
        budget_.checkEvery = 1;
    sinceEvents_.start();
}

void DesktopHost::setCaption(std::string_view text)
{
    if (text == caption_)
        return;
    caption_.assign(text);
    window_.setWindowTitle(QString::fromUtf8(text.data(), qsizetype(text.size())));
}

void DesktopHost::processEvents()
{
    if (++sinceCheck_ < budget_.checkEvery)
        return;
    sinceCheck_ = 0;
    if (budget_.interval.count() > 0
        && sinceEvents_.nsecsElapsed() < std::chrono::nanoseconds(budget_.interval).count())
        return;
    QCoreApplication::processEvents();
    sinceEvents_.restart();
    if (abandoned_ && abandoned_())
        throw RunAbandoned();
}
