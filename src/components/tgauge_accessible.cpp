// SPDX-License-Identifier: GPL-3.0-or-later
#include "components/tgauge_accessible.h"

#include <QAccessibleWidget>

#include "components/tgauge.h"

namespace vorn {

namespace {

// Presents a TGauge to assistive technologies as a read-only progress bar from 0 to 100.
// InstallGaugeAccessibility registers GaugeFactory with Qt, which calls it when an interface for
// an object is wanted; the resulting object reads the percentage from the live gauge on each
// query.
class TGaugeAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit TGaugeAccessible(TGauge* gauge) : QAccessibleWidget(gauge, QAccessible::ProgressBar) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast must come before the conversion to void*: this second base lies at its own offset,
    // which a void* cannot correct later.
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QString text(QAccessible::Text t) const override {
    // Progress 50 of 200 reads "25%" here and 25 in currentValue().
    if (t == QAccessible::Value) return Gauge()->PercentText();
    return QAccessibleWidget::text(t);
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = true;
    return s;
  }

  // The picture shows only the percentage, so that is the value: progress
  // and maximum alone mean nothing to a listener.
  QVariant currentValue() const override { return Gauge()->PercentDone(); }
  void setCurrentValue(const QVariant&) override {}  // read-only
  QVariant maximumValue() const override { return 100; }
  QVariant minimumValue() const override { return 0; }
  QVariant minimumStepSize() const override { return 1; }

 private:
  TGauge* Gauge() const { return static_cast<TGauge*>(widget()); }
};

QAccessibleInterface* GaugeFactory(const QString& className, QObject* object) {
  // Qt asks again with each base class name, so subclasses of TGauge match too.
  if (object && object->isWidgetType() &&
      className == QLatin1String(TGauge::staticMetaObject.className()))
    return new TGaugeAccessible(static_cast<TGauge*>(object));
  return nullptr;
}

}  // namespace

void InstallGaugeAccessibility() {
  // The static's initializer runs once, so repeated calls install one factory.
  static const bool installed = [] {
    QAccessible::installFactory(GaugeFactory);
    return true;
  }();
  (void)installed;
}

}  // namespace vorn
