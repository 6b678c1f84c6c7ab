// The automation layer: objects created by ProgID whose Evaluate sends a
// Smalltalk expression to a server process over its standard input and output.
#pragma once

#include <memory>

#include <QObject>
#include <QString>
#include <QStringList>

#include "wire.h"

class QProcess;

// How to run the server behind one ProgID.
struct ServerConfig {
  QString program;
  QStringList arguments;
  int timeoutMs = 10000;  // how long one answer may take
};

// The server configured for progId: the [progId] group ("program",
// "arguments", "timeout" in milliseconds) of $TREELINE_SERVERS, else of
// $XDG_CONFIG_HOME/treeline/servers.ini (~/.config when unset). Without such a
// group "Tessera.SmalltalkCommander" gets the stand-in treeline-server beside
// this program, over the class file treeline-classes.txt beside it. False,
// with a message, for a ProgID nothing is configured for and for a
// $TREELINE_SERVERS that names no file.
bool automation_server_for(const QString& progId, ServerConfig* config, QString* error);

// One automation object; the server process starts on the first Evaluate and
// again after it stopped, hung or answered garbage.
class AutomationObject : public QObject {
  Q_OBJECT
 public:
  explicit AutomationObject(ServerConfig config);
  ~AutomationObject() override;

  // Sends one expression and waits for its one answer, painting but taking no
  // user input meanwhile. A server that does not start, stops, answers
  // garbage or takes longer than the timeout is stopped and the answer is an
  // Error with a message for the user; so is an error the server reports.
  WireAnswer Evaluate(const QString& expression);

 signals:
  // Every expression, as it goes to the server.
  void expressionSent(const QString& expression);

 private:
  bool start(QString* error);
  void stop();
  WireAnswer await_answer();

  ServerConfig config_;
  QProcess* process_ = nullptr;
  QByteArray pending_;
  bool busy_ = false;
};

// Creates the automation object of progId, or answers null with a message.
std::unique_ptr<AutomationObject> CreateObject(const QString& progId, QString* error);
