#include "cli/RunCommand.h"

#include <boost/filesystem/operations.hpp>
#include <boost/program_options/variables_map.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "cli/Cli.h"
#include "cli/Help.h"
#include "cli/HostOptions.h"
#include "cli/Options.h"
#include "cli/TextEscape.h"
#include "cli/TraceLines.h"
#include "collect/BatchSources.h"
#include "collect/SshCollector.h"
#include "common/Clock.h"
#include "coordinator/CTransferCoordinator.h"
#include "coordinator/Messages.h"
#include "datafile/Encryption.h"
#include "linuxinfo/InfoFile.h"
#include "linuxinfo/Text.h"

namespace dornaset {
namespace fs = boost::filesystem;
namespace po = boost::program_options;

namespace {

constexpr std::chrono::seconds kDefaultTimeout{600};
constexpr long long kLongestTimeout = 86400;
constexpr char kNoOutputGiven[] = "no output folder given: a job without a configuration needs --output DIR";

struct RunSettings {
  std::vector<fs::path> linuxFolders;
  std::optional<fs::path> batchParent;
  std::optional<fs::path> output;
  std::optional<fs::path> config;
  bool local = false;
  std::chrono::seconds timeout = kDefaultTimeout;
  bool verbose = false;
  bool quiet = false;
  bool json = false;
  HostSettings hosts;
};

// Where each kind of text goes: stage messages and file paths to standard
// output (standard error with --json, nowhere with --quiet), errors and
// reasons always to standard error.
struct Console {
  std::ostream& stages;
  std::ostream& err;
  bool liveBar;  // the stages go to a terminal: the progress is one redrawn line
  bool quiet;

  void Stage(const std::string& text) const { stages << ShownText(text) << '\n' << std::flush; }
  void Reason(const std::string& reason) const { err << "dornaset-cli: " << ShownText(reason) << '\n' << std::flush; }
  // The system's message for the operator, then the reason in English.
  void InputError(const std::string& message, const std::string& reason) const {
    err << ShownText(message) << '\n';
    Reason(reason);
  }
};

// Presents the job as the window's status line would, on the stage stream:
// every message as a line; the upload's progress as a line (or a live bar on
// a terminal). A local job has nothing to send, so it shows no progress.
class ConsoleListener : public CAbstractListener {
 public:
  ConsoleListener(const Console& console, bool local) : console_(console), local_(local) {}
  ~ConsoleListener() { EndBar(); }
  ConsoleListener(const ConsoleListener&) = delete;
  ConsoleListener& operator=(const ConsoleListener&) = delete;

  void OnMessage(const std::string& message) override {
    EndBar();
    console_.Stage(message);
  }

  void OnEvent(const std::string& name, const KeyValueMap& values) override {
    if (name != messages::kUpdateProgress) {
      OnMessage(name);
      return;
    }
    if (local_) return;
    const long long total = ParseInt64(Lookup(values, messages::kTotalSize));
    const long long uploaded = ParseInt64(Lookup(values, messages::kUploadedSize));
    std::ostream& out = console_.stages;
    if (!console_.liveBar) {
      out << "progress " << uploaded << '/' << total << '\n' << std::flush;
      return;
    }
    constexpr int kWidth = 30;
    const int filled = total > 0 ? static_cast<int>(std::clamp(uploaded * kWidth / total, 0LL, 0LL + kWidth)) : kWidth;
    out << '\r' << '[' << std::string(filled, '#') << std::string(kWidth - filled, ' ') << "] " << uploaded << '/'
        << total << std::flush;
    barOpen_ = true;
  }

 private:
  void EndBar() {
    if (barOpen_) console_.stages << '\n';
    barOpen_ = false;
  }

  const Console& console_;
  bool local_;
  bool barOpen_ = false;
};

// What became of one job, for the summary.
struct JobReport {
  fs::path linuxFolder;  // the folder or archive it read; empty for a host
  std::string sshHost;   // the host as given, for a host collected over SSH
  std::string name;      // unique within the run
  fs::path outputFolder;
  std::string hostName;
  std::vector<fs::path> dataFiles;
  std::string deliveredTo;
  bool ran = false;   // passed its input checks and started
  bool local = true;  // no configuration in effect
  bool done = false;  // every stage succeeded
  bool inputError = false;
  std::string reason;  // why it failed, short
};

const char* UploadText(const JobReport& job) {
  if (!job.ran) return "-";
  if (job.local) return "local";
  return job.deliveredTo.empty() ? "failed" : "delivered";
}

fs::path ExecutableFolder() {
  boost::system::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : exe.parent_path();
}

// The encryption step writes its trace lines itself; they belong on
// standard error with --verbose, each on a line of its own, and nowhere
// otherwise. This is the one place they are routed from; the route ends with
// the run, so no stream of this run is written to after it.
class RouteEncryptionTrace {
 public:
  explicit RouteEncryptionTrace(const TraceLines& lines) { SetEncryptionTrace(lines); }
  ~RouteEncryptionTrace() { SetEncryptionTrace({}); }
  RouteEncryptionTrace(const RouteEncryptionTrace&) = delete;
  RouteEncryptionTrace& operator=(const RouteEncryptionTrace&) = delete;
};

// Sets up a coordinator as every job of this run has it.
void Prepare(CTransferCoordinator& coordinator, const RunSettings& settings) {
  coordinator.SetExecutableFolder(ExecutableFolder());
  if (settings.config) coordinator.SetConfigPath(*settings.config);
  coordinator.SetLocalOnly(settings.local);
  coordinator.SetNetworkTimeout(settings.timeout);
}

// The reason of an input check without the folder's path in front, for a
// summary row that names the folder already.
std::string WithoutPath(const std::string& reason, const fs::path& folder) {
  const std::string prefix = folder.string() + ": ";
  return reason.compare(0, prefix.size(), prefix) == 0 ? reason.substr(prefix.size()) : reason;
}

// One job. `output` is the chosen output folder (empty: none chosen, so a
// temporary one when a configuration is in effect); `makeOutput` for a
// batch's sub-folder.
JobReport RunOneJob(const RunSettings& settings, const fs::path& linuxFolder, const std::string& name,
                    const fs::path& output, bool makeOutput, const Console& console) {
  JobReport report;
  report.linuxFolder = linuxFolder;
  report.name = name;

  CTransferCoordinator coordinator;
  Prepare(coordinator, settings);
  coordinator.SetLinuxFolder(linuxFolder);
  // Every reason operations.log records is also the operator's to read.
  coordinator.SetReasonHandler([&](const std::string& reason) {
    console.Reason(reason);
    if (report.reason.empty()) report.reason = reason;
  });

  try {
    if (const InputCheck check = coordinator.CheckLinuxFolder()) {
      console.InputError(check.message, check.reason);
      report.inputError = true;
      report.reason = WithoutPath(check.reason, linuxFolder);
      return report;
    }
    report.local = coordinator.ConfigMissing();
    if (!output.empty()) {
      if (makeOutput) {
        boost::system::error_code ec;
        fs::create_directory(output, ec);  // a failure shows in the check
      }
      coordinator.SetOutputFolder(output);
      coordinator.KeepOutputFolder(true);
      if (const InputCheck check = coordinator.CheckOutputFolder()) {
        console.InputError(check.message, check.reason);
        report.inputError = true;
        report.reason = check.reason;
        return report;
      }
    } else if (report.local) {
      console.InputError(messages::kNoOutputFolder, kNoOutputGiven);
      report.inputError = true;
      report.reason = kNoOutputGiven;
      return report;
    }
    coordinator.LoadConfig();
    report.outputFolder = coordinator.OutputFolder();
    if (output.empty()) console.Stage("output folder: " + report.outputFolder.string());

    ConsoleListener listener(console, report.local);
    report.ran = true;
    const JobOutcome outcome = coordinator.RunJob(listener);
    report.hostName = outcome.hostName;
    report.dataFiles = outcome.dataFiles;
    report.deliveredTo = outcome.deliveredTo;
    report.done = outcome.ok;
    if (!outcome.ok) {
      if (console.quiet) {
        for (const std::string& failure : outcome.failures) console.err << ShownText(failure) << '\n';
      }
      if (report.reason.empty()) {
        report.reason = outcome.stopped             ? "stopped"
                        : !outcome.failures.empty() ? outcome.failures.front()
                                                    : "the job did not complete";
      }
    }
  } catch (const JobError& error) {
    console.InputError(error.what(), error.Reason());
    report.reason = error.Reason();
  } catch (const std::exception& error) {
    coordinator.Cleanup();
    console.Reason(std::string("job stopped: ") + error.what());
    report.reason = error.what();
  }

  for (const fs::path& file : report.dataFiles) console.Stage(file.string());
  if (!report.deliveredTo.empty()) console.Stage("delivered to " + report.deliveredTo);
  return report;
}

void PrintSummary(const std::vector<JobReport>& jobs, const std::vector<fs::path>& skippedArchives, std::ostream& out) {
  struct Row {
    std::string folder, host, files, upload, result, reason;
  };
  std::vector<Row> rows;
  rows.push_back({"folder", "host", "files", "upload", "result", "reason"});
  for (const JobReport& job : jobs) {
    rows.push_back({ShownText(job.name), job.hostName.empty() ? "-" : ShownText(job.hostName),
                    std::to_string(job.dataFiles.size()), UploadText(job), job.done ? "done" : "failed",
                    job.done ? "-" : ShownText(job.reason)});
  }
  std::size_t folderWidth = 0;
  std::size_t hostWidth = 0;
  for (const Row& row : rows) {
    folderWidth = std::max(folderWidth, row.folder.size());
    hostWidth = std::max(hostWidth, row.host.size());
  }
  out << '\n' << std::left;
  for (const Row& row : rows) {
    out << std::setw(static_cast<int>(folderWidth + 2)) << row.folder << std::setw(static_cast<int>(hostWidth + 2))
        << row.host << std::setw(7) << row.files << std::setw(11) << row.upload << std::setw(8) << row.result
        << row.reason << '\n';
  }
  // Not a job, so not a row: the machine is in the table under its folder.
  for (const fs::path& archive : skippedArchives) {
    out << "skipped " << ShownText(archive.string()) << ": the folder of the same name is used\n";
  }
  out << std::right << std::flush;
}

std::string JsonOrNull(const std::string& text) { return text.empty() ? "null" : JsonText(text); }

void PrintJson(const std::vector<JobReport>& jobs, const std::vector<fs::path>& skippedArchives, bool ok,
               std::ostream& out) {
  out << "{\n  \"ok\": " << (ok ? "true" : "false") << ",\n  \"skippedArchives\": [";
  for (std::size_t i = 0; i < skippedArchives.size(); ++i) {
    out << (i == 0 ? "" : ", ") << JsonText(skippedArchives[i].string());
  }
  out << "],\n  \"jobs\": [";
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const JobReport& job = jobs[i];
    out << (i == 0 ? "\n" : ",\n") << "    {\n"
        << "      \"linuxInfo\": " << JsonOrNull(job.linuxFolder.string()) << ",\n"
        << "      \"sshHost\": " << JsonOrNull(job.sshHost) << ",\n"
        << "      \"name\": " << JsonText(job.name) << ",\n"
        << "      \"result\": \"" << (job.done ? "done" : "failed") << "\",\n"
        << "      \"reason\": " << (job.done ? "null" : JsonText(job.reason)) << ",\n"
        << "      \"host\": " << JsonOrNull(job.hostName) << ",\n"
        << "      \"outputFolder\": " << JsonOrNull(job.outputFolder.string()) << ",\n"
        << "      \"files\": [";
    for (std::size_t f = 0; f < job.dataFiles.size(); ++f) {
      out << (f == 0 ? "" : ", ") << JsonText(job.dataFiles[f].string());
    }
    const std::string upload = UploadText(job);
    out << "],\n"
        << "      \"upload\": " << (upload == "-" ? "null" : "\"" + upload + "\"") << ",\n"
        << "      \"deliveredTo\": " << JsonOrNull(job.deliveredTo) << "\n"
        << "    }";
  }
  out << (jobs.empty() ? "]\n}\n" : "\n  ]\n}\n") << std::flush;
}

// A whole number of seconds, 1 to a day: "600" and not "6e2", "-1" or "0".
std::optional<std::chrono::seconds> ParseTimeout(const std::string& text) {
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return {};
  const long long seconds = std::stoll(text);
  if (seconds < 1 || seconds > kLongestTimeout) return {};
  return std::chrono::seconds(seconds);
}

// Reads the command line into `settings`. Empty when the run goes ahead,
// else the exit status (0 after the help).
std::optional<int> ReadSettings(const std::vector<std::string>& args, RunSettings& settings, std::ostream& out,
                                std::ostream& err) {
  const po::options_description options = RunOptions();
  po::variables_map values;
  std::vector<std::string> operands;
  if (!ParseOptions("run", args, options, values, operands, err)) return kExitInputError;
  if (values["help"].as<bool>()) {
    out << RunHelp();
    return kExitOk;
  }
  if (!operands.empty()) {
    UsageError("run",
               "unexpected argument \"" + ShownText(operands.front()) +
                   "\" (a Linux information folder is given as --linux-info DIR)",
               err);
    return kExitInputError;
  }
  // A path option given as an empty word names no folder at all.
  for (const char* name : {"batch", "output", "config"}) {
    if (values.count(name) != 0 && values[name].as<std::string>().empty()) {
      UsageError("run", std::string("--") + name + " needs a value that is not empty", err);
      return kExitInputError;
    }
  }
  if (values.count("linux-info") != 0) {
    for (const std::string& folder : values["linux-info"].as<std::vector<std::string>>()) {
      if (folder.empty()) {
        UsageError("run", "--linux-info needs a value that is not empty", err);
        return kExitInputError;
      }
      settings.linuxFolders.emplace_back(folder);
    }
  }
  if (values.count("batch") != 0) settings.batchParent = fs::path(values["batch"].as<std::string>());
  if (values.count("output") != 0) settings.output = fs::path(values["output"].as<std::string>());
  if (values.count("config") != 0) settings.config = fs::path(values["config"].as<std::string>());
  settings.local = values["local"].as<bool>();
  settings.verbose = values["verbose"].as<bool>();
  settings.quiet = values["quiet"].as<bool>();
  settings.json = values["json"].as<bool>();
  if (values.count("timeout") != 0) {
    const std::string& text = values["timeout"].as<std::string>();
    const std::optional<std::chrono::seconds> timeout = ParseTimeout(text);
    if (!timeout) {
      UsageError("run",
                 "--timeout needs a whole number of seconds from 1 to " + std::to_string(kLongestTimeout) + ", not \"" +
                     ShownText(text) + "\"",
                 err);
      return kExitInputError;
    }
    settings.timeout = *timeout;
  }
  if (settings.verbose && settings.quiet) {
    UsageError("run", "--verbose and --quiet exclude each other", err);
    return kExitInputError;
  }
  if (settings.local && settings.config) {
    UsageError("run", "--local and --config exclude each other", err);
    return kExitInputError;
  }
  if (const std::optional<int> status = ReadHostSettings("run", values, settings.hosts, err)) return *status;
  if (settings.hosts.anyOption && settings.hosts.hosts.empty()) {
    UsageError("run", "--jobs, --sudo, --ssh-config and --ssh-option need --host HOST or --hosts FILE", err);
    return kExitInputError;
  }
  return {};
}

bool IsFolder(const fs::path& folder) {
  boost::system::error_code ec;
  return fs::is_directory(folder, ec);
}

std::string OwnName(const fs::path& folder) {
  // "web01/", "web01/." and "." name the folder they stand for.
  boost::system::error_code ec;
  fs::path path = fs::absolute(folder, fs::current_path(ec)).lexically_normal();
  while (path.filename_is_dot()) path = path.parent_path();
  std::string name = path.filename().string();
  if (name.empty() || name == "/" || name == "..") name = "linux-info";
  return name;
}

// Where one job's Linux information comes from.
struct JobSource {
  enum class Kind { kFolder, kArchive, kHost };
  Kind kind = Kind::kFolder;
  fs::path path;         // the folder or the archive
  std::size_t host = 0;  // for a host: its place in RunSettings::hosts
  std::string ownName;   // before JobNames makes it unique
};

struct RunSources {
  std::vector<JobSource> jobs;
  std::vector<fs::path> skippedArchives;  // a folder of the same machine is used instead
};

// The jobs of the run, in order: every --linux-info, then the batch
// parent's folders and archives, then the hosts. Empty after an error, which
// is printed.
std::optional<RunSources> Sources(const RunSettings& settings, const Console& console) {
  RunSources sources;
  for (const fs::path& folder : settings.linuxFolders) {
    sources.jobs.push_back({JobSource::Kind::kFolder, folder, 0, OwnName(folder)});
  }
  if (settings.batchParent) {
    const fs::path& parent = *settings.batchParent;
    boost::system::error_code ec;
    if (!fs::exists(parent, ec)) {
      console.Reason(parent.string() + ": no such folder (--batch)");
      return {};
    }
    if (!IsFolder(parent)) {
      console.Reason(parent.string() + ": not a folder (--batch)");
      return {};
    }
    const collect::BatchListing listing = collect::ListBatchSources(parent);
    for (const collect::BatchSource& source : listing.sources) {
      sources.jobs.push_back(
          {source.archive ? JobSource::Kind::kArchive : JobSource::Kind::kFolder, source.path, 0, source.name});
    }
    sources.skippedArchives = listing.skippedArchives;
    if (listing.sources.empty() && sources.jobs.empty() && settings.hosts.hosts.empty()) {
      console.InputError(messages::kNoLinuxInfo,
                         parent.string() + ": no sub-folders or .tar.gz archives in it (--batch)");
      return {};
    }
  }
  for (std::size_t i = 0; i < settings.hosts.hosts.size(); ++i) {
    sources.jobs.push_back(
        {JobSource::Kind::kHost, fs::path(), i, collect::SafeFileName(settings.hosts.hosts[i].given)});
  }
  if (sources.jobs.empty()) {
    console.InputError(messages::kNoLinuxInfo,
                       "no Linux information folder given: run needs --linux-info DIR, --batch PARENT or --host HOST");
    return {};
  }
  return sources;
}

// The hosts of a run collected on a thread of their own (CollectOverSsh's
// workers under it), each handed over as soon as it is finished. The jobs
// stay on the calling thread, one at a time, so their console output keeps
// its order while collection goes on.
class HostCollection {
 public:
  HostCollection(const std::vector<collect::SshHost>& hosts, const fs::path& folder,
                 const collect::SshCollectOptions& options)
      : thread_([this, hosts, folder, options] { Collect(hosts, folder, options); }) {}
  // Collection cannot be cut short: the destructor waits for every host, so
  // nothing it writes outlives the folder it writes into.
  ~HostCollection() { thread_.join(); }
  HostCollection(const HostCollection&) = delete;
  HostCollection& operator=(const HostCollection&) = delete;

  /// The next host finished, waiting for one; empty once every host has
  /// been handed over (or collection broke off: see Error()).
  std::optional<collect::HostOutcome> Next() {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [this] { return !ready_.empty() || over_; });
    if (ready_.empty()) return {};
    collect::HostOutcome outcome = std::move(ready_.front());
    ready_.pop_front();
    return outcome;
  }

  /// Why collection broke off before every host was handed over, if it did.
  std::string Error() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return error_;
  }

 private:
  void Collect(const std::vector<collect::SshHost>& hosts, const fs::path& folder,
               const collect::SshCollectOptions& options) {
    std::string error;
    try {
      collect::CollectOverSsh(hosts, folder, options, [this](const collect::HostOutcome& outcome) {
        {
          const std::lock_guard<std::mutex> lock(mutex_);
          ready_.push_back(outcome);
        }
        finished_.notify_one();
      });
    } catch (const std::exception& caught) {
      error = caught.what();
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      over_ = true;
      error_ = error.empty() ? "" : "collection stopped: " + error;
    }
    finished_.notify_one();
  }

  std::mutex mutex_;
  std::condition_variable finished_;
  std::deque<collect::HostOutcome> ready_;
  bool over_ = false;
  std::string error_;
  std::thread thread_;  // last: it starts once everything above exists
};

// A job that failed before it could run, with its reason on standard error.
JobReport NotRun(const JobSource& source, const std::string& name, const std::string& reason, const Console& console) {
  JobReport report;
  report.linuxFolder = source.path;
  report.name = name;
  report.reason = reason;
  console.Reason(name + ": " + reason);
  return report;
}

int Run(const RunSettings& settings, std::ostream& out, std::ostream& err) {
  std::ostream nowhere(nullptr);
  std::ostream& stages = settings.quiet ? nowhere : settings.json ? err : out;
  const Console console{stages, err, &stages == &std::cout && ::isatty(STDOUT_FILENO) == 1, settings.quiet};
  const RouteEncryptionTrace trace(TraceLines(settings.verbose ? &err : nullptr));

  const std::optional<RunSources> sources = Sources(settings, console);
  if (!sources) return kExitInputError;
  const std::vector<JobSource>& sourceJobs = sources->jobs;
  const bool batch = sourceJobs.size() > 1 || settings.batchParent.has_value() || !settings.hosts.hosts.empty();

  if (settings.config) {
    boost::system::error_code ec;
    if (!fs::exists(*settings.config, ec)) {
      console.Reason(settings.config->string() + ": no such configuration file (--config)");
      return kExitInputError;
    }
  }
  if (batch) {
    // Every job of a batch sees the same configuration and the same output
    // folder: a problem with either is said once, before any job (and
    // before any host is contacted).
    CTransferCoordinator probe;
    Prepare(probe, settings);
    if (probe.ConfigMissing() && !settings.output) {
      console.InputError(messages::kNoOutputFolder, kNoOutputGiven);
      return kExitInputError;
    }
    if (settings.output) {
      probe.SetOutputFolder(*settings.output);
      if (const InputCheck check = probe.CheckOutputFolder()) {
        console.InputError(check.message, check.reason);
        return kExitInputError;
      }
    }
  }

  std::vector<JobReport> jobs;
  if (!batch) {
    jobs.push_back(RunOneJob(settings, sourceJobs.front().path, sourceJobs.front().ownName,
                             settings.output.value_or(fs::path()), false, console));
  } else {
    std::vector<std::string> ownNames;
    for (const JobSource& source : sourceJobs) ownNames.push_back(source.ownName);
    const std::vector<std::string> names = UniqueJobNames(ownNames);
    jobs.resize(sourceJobs.size());
    BatchSeconds seconds;
    const auto runJob = [&](std::size_t i, const fs::path& folder) {
      seconds.BeforeJob();
      const fs::path output = settings.output ? *settings.output / names[i] : fs::path();
      jobs[i] = RunOneJob(settings, folder, names[i], output, true, console);
      seconds.AfterJob(jobs[i].ran && !jobs[i].local);
    };

    // The hosts are collected in the background while the folders and
    // archives run, into a folder of this run alone.
    std::optional<collect::PrivateTempDir> collected;
    std::optional<HostCollection> collection;
    std::vector<std::size_t> jobOfHost(settings.hosts.hosts.size());
    if (!settings.hosts.hosts.empty()) {
      collected.emplace();
      if (collected->path().empty()) {
        console.Reason("cannot make a temporary folder for the hosts: " + collected->error());
        return kExitFailed;
      }
      for (std::size_t i = 0; i < sourceJobs.size(); ++i) {
        if (sourceJobs[i].kind == JobSource::Kind::kHost) jobOfHost[sourceJobs[i].host] = i;
      }
      collection.emplace(settings.hosts.hosts, collected->path(), settings.hosts.options);
    }

    for (std::size_t i = 0; i < sourceJobs.size(); ++i) {
      const JobSource& source = sourceJobs[i];
      if (source.kind == JobSource::Kind::kFolder) {
        console.Stage("== " + source.path.string());
        runJob(i, source.path);
      } else if (source.kind == JobSource::Kind::kArchive) {
        console.Stage("== " + source.path.string());
        // Read under the same rules as a stream from a host, into a folder
        // of its own named like the archive, gone when the job is.
        const collect::UnpackedArchive unpacked({source.ownName, source.path, true});
        if (!unpacked.ok()) {
          jobs[i] = NotRun(source, names[i], "archive not read: " + unpacked.result().reason, console);
          continue;
        }
        runJob(i, unpacked.folder());
        jobs[i].linuxFolder = source.path;
      }
    }

    if (collection) {
      std::vector<bool> handedOver(settings.hosts.hosts.size(), false);
      while (const std::optional<collect::HostOutcome> outcome = collection->Next()) {
        const std::size_t i = jobOfHost.at(outcome->index);
        handedOver[outcome->index] = true;
        const JobSource& source = sourceJobs[i];
        console.Stage("== " + outcome->host.given);
        if (!outcome->ok) {
          jobs[i] = NotRun(source, names[i], HostFailureReason(*outcome), console);
        } else {
          runJob(i, outcome->folder);
          jobs[i].linuxFolder.clear();
          // Its job has what it needs from it; the disk need not hold every
          // host of a large run until the end.
          boost::system::error_code ec;
          fs::remove_all(outcome->folder, ec);
        }
        jobs[i].sshHost = outcome->host.given;
      }
      const std::string error = collection->Error();
      for (std::size_t h = 0; h < handedOver.size(); ++h) {
        if (handedOver[h]) continue;
        const std::size_t i = jobOfHost[h];
        jobs[i] = NotRun(sourceJobs[i], names[i], error.empty() ? "not collected" : error, console);
        jobs[i].sshHost = settings.hosts.hosts[h].given;
      }
    }
  }

  const bool allDone = std::all_of(jobs.begin(), jobs.end(), [](const JobReport& job) { return job.done; });
  if (settings.json) {
    PrintJson(jobs, sources->skippedArchives, allDone, out);
  } else if (batch) {
    PrintSummary(jobs, sources->skippedArchives, stages);
    if (settings.quiet) {
      for (const JobReport& job : jobs) {
        if (!job.done) console.Reason(job.name + ": failed: " + job.reason);
      }
    }
  }
  if (allDone) return kExitOk;
  // One folder with bad input is a usage matter; in a batch it is one failed job.
  return !batch && jobs.front().inputError ? kExitInputError : kExitFailed;
}

}  // namespace

std::vector<std::string> JobNames(const std::vector<fs::path>& folders) {
  std::vector<std::string> own;
  for (const fs::path& folder : folders) own.push_back(OwnName(folder));
  return UniqueJobNames(own);
}

std::vector<std::string> UniqueJobNames(const std::vector<std::string>& own) {
  const std::set<std::string> ownNames(own.begin(), own.end());
  std::set<std::string> given;
  std::vector<std::string> names;
  for (const std::string& name : own) {
    std::string chosen = name;
    for (int n = 2; given.count(chosen) != 0 || (chosen != name && ownNames.count(chosen) != 0); ++n) {
      chosen = name + "-" + std::to_string(n);
    }
    given.insert(chosen);
    names.push_back(chosen);
  }
  return names;
}

void BatchSeconds::BeforeJob() {
  if (!lastUploadSecond_) return;
  const std::int64_t next = *lastUploadSecond_ + 1;
  if (clockMoves_) {
    using namespace std::chrono_literals;
    // A second and a half always sees the real clock pass one second.
    const auto giveUp = std::chrono::steady_clock::now() + 1500ms;
    while (Now() < next && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(20ms);
    clockMoves_ = Now() >= next;
  }
  if (Now() < next) SetClock([next] { return next; });
}

void BatchSeconds::AfterJob(bool uploaded) {
  if (uploaded) lastUploadSecond_ = Now();
}

int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  RunSettings settings;
  if (const std::optional<int> status = ReadSettings(args, settings, out, err)) return *status;
  try {
    return Run(settings, out, err);
  } catch (const std::exception& error) {
    // Whatever the file system answered outside any job (a Config.ini that
    // cannot even be looked at, for example).
    err << "dornaset-cli: " << ShownText(error.what()) << '\n';
    return kExitFailed;
  }
}

}  // namespace dornaset
