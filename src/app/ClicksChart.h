// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDate>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <vector>

namespace app
{

// The clicks of the last 30 days of one link, as bars (oldest left, today right).
class ClicksChart : public QWidget
{
    Q_OBJECT
public:
    explicit ClicksChart(QWidget* parent = nullptr);
    // `daily`: 30 numbers, or none, and then `note` says why there are no bars. `last` is the UTC
    // day of the last bar, which the date axis counts back from.
    void SetDays(std::vector<std::int64_t> daily, const QString& note, QDate last = {});
    const std::vector<std::int64_t>& Days() const { return daily_; }
    // The dates under the axis: the first bar's, the middle one's and the last one's.
    QStringList AxisLabels() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<std::int64_t> daily_;
    QString note_;
    QDate last_;
};

} // namespace app
