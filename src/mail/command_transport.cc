/*
 * Mails a page by running a program once per recipient. Program picks either java -jar with the
 * home directory's jar or the configured command split on blanks. Probe checks that the program
 * can be found, without running it. Send checks every recipient and the page, then waits for the
 * process-wide turn until its deadline. It runs each recipient with whatever time is left,
 * collecting all failures into one error.
 */
#include "mail/command_transport.h"

#include <cstring>
#include <mutex>
#include <utility>

#include "config/text.h"
#include "mail/child_process.h"
#include "mail/printable.h"
#include "mail/recipients.h"

namespace mail {

namespace {

// One mail command at a time in the whole process: a command that hangs
// holds the next ones back until its time limit kills it, instead of piling
// up copies of itself.
std::timed_mutex& CommandTurn() {
  // A timed mutex, so waiting for the turn can end at Send's deadline.
  static std::timed_mutex turn;
  return turn;
}

}  // namespace

// Runs of blank characters separate words, with no quoting: "mail  -s x" gives {"mail", "-s",
// "x"}, and an empty or all-blank command gives no words.
std::vector<std::string> SplitCommand(const std::string& command) {
  std::vector<std::string> words;
  std::string word;
  for (char c : command) {
    if (config::IsBlankCharacter(c)) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

CommandTransport::CommandTransport(MailSettings settings, bool jar)
    : settings_(std::move(settings)), jar_(jar) {}

std::vector<std::string> CommandTransport::Program() const {
  // The jar path always comes from settings_.home, whatever the working directory.
  if (jar_) return {"java", "-jar", (settings_.home / "sendmail.jar").string()};
  return SplitCommand(settings_.command);
}

std::string CommandTransport::Describe() const {
  return (jar_ ? "jar: " : "comando: ") + OneLine(config::Join(Program(), " ")) +
         " <destinatario> <página>";
}

Delivery CommandTransport::Probe() {
  Delivery delivery;
  const std::vector<std::string> program = Program();
  if (program.empty()) {
    delivery.error = "Comando correo está vacío";
    return delivery;
  }
  std::string error;
  if (FindProgram(program[0], error).empty()) {
    delivery.error = error;
    return delivery;
  }
  // program[2] is the jar path; this check runs only for the jar form.
  if (jar_ && !std::filesystem::is_regular_file(program[2])) {
    delivery.error = "no se encuentra " + program[2];
    return delivery;
  }
  delivery.ok = true;
  return delivery;
}

Delivery CommandTransport::Send(const Outgoing& mail) {
  using Clock = std::chrono::steady_clock;
  // Taken first, so validation and waiting for the turn count against the time limit.
  const Clock::time_point deadline = Clock::now() + settings_.time_limit;
  Delivery delivery;
  const std::vector<std::string> program = Program();
  const std::string whom = config::Join(mail.recipients, ", ");
  if (program.empty()) {
    delivery.error = "correo a " + whom + " no enviado: Comando correo está vacío";
    return delivery;
  }
  if (mail.recipients.empty()) {
    delivery.error = "correo sin destinatario";
    return delivery;
  }
  // Every address is checked before any is sent, so one bad address sends nothing.
  for (const std::string& address : mail.recipients) {
    if (!IsAddress(address)) {
      delivery.error = "correo no enviado: \"" + OneLine(address) + "\" no es una dirección de correo";
      return delivery;
    }
  }
  if (mail.page_file.empty()) {
    delivery.error = "correo a " + whom + " no enviado: no hay página";
    return delivery;
  }
  // A relative page resolves against home, which is also the child's working directory.
  const std::filesystem::path page =
      mail.page_file.is_absolute() ? mail.page_file : settings_.home / mail.page_file;

  std::unique_lock<std::timed_mutex> turn(CommandTurn(), std::defer_lock);
  if (!turn.try_lock_until(deadline)) {
    delivery.error = "correo a " + whom +
                     " no enviado: el comando de correo anterior sigue en curso";
    return delivery;
  }
  std::string failures;
  for (const std::string& address : mail.recipients) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    ChildResult result;
    // Out of time: recorded as timed out without starting, so each remaining recipient gets its
    // own failure entry.
    if (left.count() <= 0) {
      result.started = true;
      result.timed_out = true;
    } else {
      ChildRequest request;
      request.argv = program;
      request.argv.push_back(address);
      request.argv.push_back(page.string());
      request.directory = settings_.home;
      // Each child gets only what is left: with a 60 s limit and a first child that took 45 s, the
      // second gets about 15 s.
      request.time_limit = left;
      result = RunChild(request);
    }
    if (!result.ok()) {
      if (!failures.empty()) failures += "; ";
      failures += "correo a " + address + " no enviado: " + DescribeChildResult(program[0], result);
    }
  }
  // ok only when every recipient succeeded; then error is empty.
  delivery.ok = failures.empty();
  delivery.error = failures;
  return delivery;
}

}  // namespace mail
