// The automation layer: objects created by ProgID whose Evaluate sends a
// Smalltalk expression to a server process over its standard input and output.
#include "automation.h"

#include <csignal>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTimer>

namespace {

// An answer this long is garbage: no browser query needs it, and reading on
// would let a runaway server exhaust memory.
constexpr int kMaxAnswerBytes = 64 << 20;

WireAnswer failure(const QString& message) {
  WireAnswer answer;
  answer.kind = WireAnswer::Error;
  answer.text = message;
  return answer;
}

QString servers_file() {
  const QString named = qEnvironmentVariable("TREELINE_SERVERS");
  if (!named.isEmpty()) return named;
  QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (config.isEmpty()) config = QDir::homePath() + "/.config";
  return config + "/treeline/servers.ini";
}

}  // namespace

bool automation_server_for(const QString& progId, ServerConfig* config, QString* error) {
  const QString file = servers_file();
  if (!qEnvironmentVariableIsEmpty("TREELINE_SERVERS") && !QFileInfo::exists(file)) {
    *error = "The server configuration " + file + " does not exist.";
    return false;
  }
  if (QFileInfo::exists(file)) {
    QSettings settings(file, QSettings::IniFormat);
    if (settings.childGroups().contains(progId)) {
      settings.beginGroup(progId);
      config->program = settings.value("program").toString();
      config->arguments = settings.value("arguments").toStringList();
      config->timeoutMs = settings.value("timeout", config->timeoutMs).toInt();
      if (config->timeoutMs <= 0) config->timeoutMs = ServerConfig{}.timeoutMs;
      if (!config->program.isEmpty()) return true;
      *error = "No program is given for " + progId + " in " + file + ".";
      return false;
    }
  }
  if (progId == QLatin1String("Tessera.SmalltalkCommander")) {
    const QString dir = QCoreApplication::applicationDirPath();
    config->program = dir + "/treeline-server";
    config->arguments = QStringList{dir + "/treeline-classes.txt"};
    return true;
  }
  *error = "No automation server is configured for " + progId + ".";
  return false;
}

AutomationObject::AutomationObject(ServerConfig config) : config_(std::move(config)) {}

AutomationObject::~AutomationObject() {
  if (!process_) return;
  // End of input tells a well-behaved server to finish; one that lingers is
  // killed so that closing the browser never waits on it.
  process_->closeWriteChannel();
  if (!process_->waitForFinished(500)) stop();
}

bool AutomationObject::start(QString* error) {
  // A server that dies makes our next write hit a closed pipe; that must be
  // an error answer, not the end of the browser.
  std::signal(SIGPIPE, SIG_IGN);
  process_ = new QProcess(this);
  process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_->start(config_.program, config_.arguments);
  if (process_->waitForStarted(config_.timeoutMs)) return true;
  *error = "The Smalltalk server could not be started (" + config_.program + "): "
         + process_->errorString();
  stop();
  return false;
}

void AutomationObject::stop() {
  if (!process_) return;
  process_->disconnect(this);
  if (process_->state() != QProcess::NotRunning) {
    process_->kill();
    process_->waitForFinished(1000);
  }
  delete process_;
  process_ = nullptr;
  pending_.clear();
}

WireAnswer AutomationObject::Evaluate(const QString& expression) {
  if (busy_) return failure("Another expression is still being evaluated.");
  busy_ = true;
  QString error;
  WireAnswer answer;
  // Output nobody asked for means the server is out of step with us: a
  // fresh one is safer than reading its stale answers as ours.
  if (process_ && !(pending_ += process_->readAllStandardOutput()).isEmpty()) stop();
  if (!process_ && !start(&error)) {
    answer = failure(error);
  } else {
    emit expressionSent(expression);
    process_->write(wire_request(expression));
    answer = await_answer();
  }
  busy_ = false;
  return answer;
}

WireAnswer AutomationObject::await_answer() {
  const QDeadlineTimer deadline(config_.timeoutMs);
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);
  connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  connect(process_, &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
  connect(process_, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop, &QEventLoop::quit);
  connect(process_, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
  for (;;) {
    pending_ += process_->readAllStandardOutput();
    const int end = pending_.indexOf('\n');
    if (end >= 0) {
      const QByteArray line = pending_.left(end);
      pending_.remove(0, end + 1);
      WireAnswer answer;
      if (!wire_parse_answer(line, &answer)) break;
      if (answer.kind == WireAnswer::Error) answer.text = "Smalltalk error: " + answer.text;
      return answer;
    }
    if (pending_.size() > kMaxAnswerBytes) break;
    if (process_->state() == QProcess::NotRunning) {
      stop();
      return failure("The Smalltalk server stopped without answering.");
    }
    if (deadline.hasExpired()) {
      stop();
      return failure(QString("The Smalltalk server did not answer within %1 ms; it was stopped.")
                         .arg(config_.timeoutMs));
    }
    // A timer may fire a little early: it is set again for what is left.
    timer.start(int(qMax<qint64>(1, deadline.remainingTime())));
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  stop();
  return failure("The Smalltalk server sent an answer that cannot be read; it was stopped.");
}

std::unique_ptr<AutomationObject> CreateObject(const QString& progId, QString* error) {
  ServerConfig config;
  if (!automation_server_for(progId, &config, error)) return nullptr;
  return std::make_unique<AutomationObject>(std::move(config));
}
