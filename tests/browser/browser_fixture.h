// Opens the browser over a chosen server for the Treeline tests and reads
// back what it shows and what it sent.
#pragma once

#include <memory>

#include <QLabel>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTextEdit>
#include <QTreeWidget>

#include "automation.h"
#include "trlform.h"

// The stand-in server over the tests' class file.
inline ServerConfig standin_server() {
  return ServerConfig{TREELINE_SERVER_PROGRAM, {TREELINE_TEST_CLASSES}, 10000};
}

// A server made of one shell script: the dead, hung and garbage servers.
inline ServerConfig shell_server(const QString& script, int timeoutMs = 5000) {
  return ServerConfig{"/bin/sh", {"-c", script}, timeoutMs};
}

struct Browser {
  explicit Browser(ServerConfig config) {
    auto automation = std::make_unique<AutomationObject>(std::move(config));
    sent = std::make_unique<QSignalSpy>(automation.get(), &AutomationObject::expressionSent);
    form = std::make_unique<TRLForm>(std::move(automation));
  }

  QTreeWidget* classes() const { return form->findChild<QTreeWidget*>("ClassTreeView"); }
  QTreeWidget* methods() const { return form->findChild<QTreeWidget*>("MethodTreeView"); }
  QString source() const { return form->findChild<QTextEdit*>("MethodSource")->toPlainText(); }
  QTreeWidgetItem* root() const { return classes()->topLevelItem(0); }

  // Every expression sent so far, and forgets them.
  QStringList take_sent() {
    QStringList list;
    for (const QList<QVariant>& call : *sent) list << call.at(0).toString();
    sent->clear();
    return list;
  }

  void choose_class(QTreeWidgetItem* node) { classes()->setCurrentItem(node); }

  // Chooses a class by name among the loaded nodes.
  QTreeWidgetItem* choose_class(const QString& name) {
    const auto found = classes()->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
    if (found.isEmpty()) return nullptr;
    choose_class(found.first());
    return found.first();
  }

  QTreeWidgetItem* category(const QString& text) const {
    const auto found = methods()->findItems(text, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.first();
  }

  static QStringList texts(const QTreeWidgetItem* node) {
    QStringList list;
    for (int i = 0; i < node->childCount(); ++i) list << node->child(i)->text(0);
    return list;
  }

  std::unique_ptr<TRLForm> form;
  std::unique_ptr<QSignalSpy> sent;
};
