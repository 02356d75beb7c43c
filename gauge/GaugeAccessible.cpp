#include "GaugeAccessible.h"

#include <QtGui/QAccessible>
#include <QtWidgets/QAccessibleWidget>

#include "cm_LSVGauges.h"

namespace {

// A gauge shows a value between two bounds and cannot be edited directly: a
// progress bar, as far as assistive tools are concerned.
class GaugeAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit GaugeAccessible(TLSVGauge* gauge) : QAccessibleWidget(gauge, QAccessible::ProgressBar) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override
    {
        const QString value = QString::number(gauge()->Progress());
        if (kind == QAccessible::Value)
            return value;
        const QString own = QAccessibleWidget::text(kind);
        // Without a description of its own, the gauge describes itself by its value.
        if (kind == QAccessible::Description && own.isEmpty())
            return value;
        return own;
    }

    QVariant currentValue() const override { return gauge()->Progress(); }
    void setCurrentValue(const QVariant&) override {}  // only the window's editors change a value
    QVariant maximumValue() const override { return gauge()->MaxValue(); }
    QVariant minimumValue() const override { return gauge()->MinValue(); }
    QVariant minimumStepSize() const override { return 1; }

private:
    TLSVGauge* gauge() const { return static_cast<TLSVGauge*>(widget()); }
};

QAccessibleInterface* GaugeAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("TLSVGauge") && object && object->isWidgetType())
        return new GaugeAccessible(static_cast<TLSVGauge*>(object));
    return nullptr;
}

}  // namespace

void InstallGaugeAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(&GaugeAccessibleFactory);
        return true;
    }();
    (void)installed;
}

void NotifyGaugeValueChanged(TLSVGauge& gauge)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleValueChangeEvent event(&gauge, gauge.Progress());
    QAccessible::updateAccessibility(&event);
}
