// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ClicksChart.h"

#include "app/HistoryTexts.h"
#include "toolkit/Application.h"
#include "toolkit/Dialogs.h"
#include "toolkit/Forms.h"

#include <QDateTime>
#include <QLocale>
#include <QPainter>
#include <algorithm>

namespace app
{

using texts::Text;
using texts::When;

ClicksChart::ClicksChart(QWidget* parent) : QWidget(parent)
{
    setMinimumHeight(88);
    setAccessibleName(tr("Clicks of the last 30 days"));
}

// Stores the data first, because AxisLabels() reads daily_ and last_ for the spoken description
// built below. The bars are drawn as shapes only, so that description, reused as the tooltip, is
// where each day's number can be read.
void ClicksChart::SetDays(std::vector<std::int64_t> daily, const QString& note, QDate last)
{
    daily_ = std::move(daily);
    note_ = note;
    // Near midnight the local date can differ from the UTC one, which would shift each label by a
    // day.
    last_ = last.isValid() ? last : QDateTime::currentDateTimeUtc().date();
    QStringList numbers;
    for (std::int64_t day : daily_)
        numbers << QString::number(day);
    const QStringList axis = AxisLabels();
    setAccessibleDescription(
        daily_.empty()
            ? note_
            : tr("%1 to %2, oldest first: %3").arg(axis.value(0), axis.value(2), numbers.join(", ")));
    setToolTip(toolkit::PlainTip(accessibleDescription()));
    update();
}

QStringList ClicksChart::AxisLabels() const
{
    if (daily_.empty())
        return {};
    // Counted in days back from last_: 30 days give a span of 29, so the labels fall 29, 15 and 0
    // days back. The 15 matches bar index 14, which paintEvent takes as the middle; change both
    // together.
    const qint64 span = qint64(daily_.size()) - 1;
    const QLocale locale;
    const auto day = [&](qint64 back) {
        return locale.toString(last_.addDays(-back), locale.dateFormat(QLocale::ShortFormat));
    };
    return {day(span), day(span - span / 2), day(0)};
}

void ClicksChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = rect().adjusted(4, 4, -4, -4);
    if (daily_.empty()) {
        painter.setPen(palette().color(QPalette::Disabled, QPalette::WindowText));
        painter.drawText(area, Qt::AlignCenter, note_);
        return;
    }
    // At least 1, so that a month without clicks doesn't divide by zero below. The early return
    // above ensures there is an element to dereference.
    const std::int64_t most = std::max<std::int64_t>(1, *std::max_element(daily_.begin(), daily_.end()));
    const QString top = QString::number(most);
    const int label = fontMetrics().horizontalAdvance(top) + 6;
    // The dates take a line of their own under the bars.
    const QRect bars = area.adjusted(label, fontMetrics().height() / 2, 0, -fontMetrics().height() - 2);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRect(area.left(), area.top(), label - 4, fontMetrics().height()), Qt::AlignRight, top);
    painter.drawText(
        QRect(area.left(), bars.bottom() - fontMetrics().height() / 2, label - 4, fontMetrics().height()),
        Qt::AlignRight, "0");
    painter.drawLine(bars.bottomLeft(), bars.bottomRight());
    // Kept fractional: 30 bars across 200 pixels get 6.67 each, where whole pixels would leave 20
    // unused.
    const double step = double(bars.width()) / double(daily_.size());
    // The first, middle and last bars' dates, each under its bar as far as the edges allow.
    const QStringList axis = AxisLabels();
    const int dateTop = bars.bottom() + 2;
    const std::size_t middle = (daily_.size() - 1) / 2;
    painter.drawText(QRect(bars.left(), dateTop, bars.width(), fontMetrics().height()), Qt::AlignLeft,
                     axis.value(0));
    painter.drawText(QRect(bars.left(), dateTop, bars.width(), fontMetrics().height()), Qt::AlignRight,
                     axis.value(2));
    const int centre = bars.left() + int(step * (double(middle) + 0.5));
    const int middleWidth = fontMetrics().horizontalAdvance(axis.value(1));
    // The middle date is dropped when the three might collide: at 60 pixels wide it needs more
    // than 204.
    if (middleWidth * 3 + 24 < bars.width())
        painter.drawText(QRect(centre - middleWidth / 2, dateTop, middleWidth, fontMetrics().height()),
                         Qt::AlignHCenter, axis.value(1));
    for (std::size_t i = 0; i < daily_.size(); ++i) {
        // Rounded down, so a small count beside a large one may show no bar: 3 of 200 at 50 pixels
        // high gives 0.
        const int height = int(double(bars.height()) * double(daily_[i]) / double(most));
        // One pixel is left free on each side, but a bar never gets thinner than one pixel.
        const QRectF bar(bars.left() + step * double(i) + 1, bars.bottom() - height, std::max(1.0, step - 2),
                         height);
        painter.fillRect(bar, i + 1 == daily_.size() ? palette().color(QPalette::Link)
                                                     : palette().color(QPalette::Highlight));
    }
}

} // namespace app
