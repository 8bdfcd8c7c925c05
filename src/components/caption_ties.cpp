// SPDX-License-Identifier: GPL-3.0-or-later
#include "components/caption_ties.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QLabel>
#include <QPointer>

namespace vorn {

namespace {

using Labels = QList<QPointer<QLabel>>;

// Per tied label: the captions that label it, and what it captions.
struct Ties {
  Labels captions;
  Labels captioned;
};

QHash<const QObject*, Ties>& AllTies() {
  static QHash<const QObject*, Ties> ties;
  return ties;
}

// A plain text label as Qt presents one (read as its text unless it has a
// name of its own), with its ties among its relations.
class TiedLabelAccessible : public QAccessibleWidget {
 public:
  explicit TiedLabelAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
      return static_cast<QLabel*>(widget())->text();
    return QAccessibleWidget::text(t);
  }

  QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
      QAccessible::Relation match) const override {
    auto rels = QAccessibleWidget::relations(match);
    const auto add = [&](QObject* other, QAccessible::Relation rel) {
      if (QAccessibleInterface* iface =
              other ? QAccessible::queryAccessibleInterface(other) : nullptr)
        rels.append({iface, rel});
    };
    const Ties ties = AllTies().value(object());
    if (match & QAccessible::Label)
      for (QLabel* caption : ties.captions) add(caption, QAccessible::Label);
    if (match & QAccessible::Labelled) {
      // A buddy stays labelled as Qt's own label interface would say.
      add(static_cast<QLabel*>(widget())->buddy(), QAccessible::Labelled);
      for (QLabel* label : ties.captioned) add(label, QAccessible::Labelled);
    }
    return rels;
  }
};

QAccessibleInterface* TiedLabelFactory(const QString& className, QObject* object) {
  if (className == QLatin1String("QLabel") && AllTies().contains(object))
    return new TiedLabelAccessible(static_cast<QLabel*>(object));
  return nullptr;
}

void Track(QLabel* label) {
  if (AllTies().contains(label)) return;
  AllTies().insert(label, {});
  QObject::connect(label, &QObject::destroyed, [label] { AllTies().remove(label); });
}

// A label whose interface Qt made before the tie (as it does for an event
// sent while it is being built) gets one that knows the tie.
void Reinterface(QLabel* label) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(label);
  if (iface && !dynamic_cast<TiedLabelAccessible*>(iface))
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

}  // namespace

void TieCaption(QLabel* caption, const QList<QLabel*>& captioned) {
  static const bool installed = [] {
    QAccessible::installFactory(TiedLabelFactory);
    return true;
  }();
  (void)installed;
  Track(caption);
  for (QLabel* label : captioned) {
    Track(label);
    AllTies()[caption].captioned.append(label);
    AllTies()[label].captions.append(caption);
  }
  Reinterface(caption);
  for (QLabel* label : captioned) Reinterface(label);
}

}  // namespace vorn
