// The command line as a new user meets it: help, version and usage errors.
#include <gtest/gtest.h>

#include <boost/program_options/options_description.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "cli/CliSupport.h"
#include "cli/Help.h"
#include "cli/RunCommand.h"
#include "cli/TraceLines.h"
#include "common/Clock.h"

namespace dornaset {
namespace {

namespace fs = boost::filesystem;
using test::Cli;
using test::kSamples;
using test::Lines;
using test::ProcessResult;
using test::TempDir;

// Every spelling of a help request must give exactly the matching text on standard output, an
// empty standard error and exit status 0. This includes a request that comes after other
// arguments, as in "run --linux-info x --help".
TEST(CliHelp, EveryWayOfAskingPrintsTheHelpOnStandardOutputAndExitsZero) {
  // Pairs one argument list with the whole standard output it must produce; the comparison is
  // exact, so any extra line fails.
  struct Case {
    std::vector<std::string> args;
    std::string_view text;
  };
  const std::vector<Case> cases = {
      {{"--help"}, ProgramHelp()},
      {{"-h"}, ProgramHelp()},
      {{"help"}, ProgramHelp()},
      {{"help", "help"}, ProgramHelp()},
      {{"run", "--help"}, RunHelp()},
      {{"run", "-h"}, RunHelp()},
      {{"help", "run"}, RunHelp()},
      {{"run", "--linux-info", "x", "--help"}, RunHelp()},
      {{"decode", "--help"}, DecodeHelp()},
      {{"help", "decode"}, DecodeHelp()},
      {{"collect", "--help"}, CollectHelp()},
      {{"collect", "-h"}, CollectHelp()},
      {{"help", "collect"}, CollectHelp()},
      {{"--version"}, VersionText()},
  };
  for (const Case& c : cases) {
    const ProcessResult r = Cli(c.args);
    // Failures are labelled by the first argument only, so the several "run" and "help" cases
    // share a label.
    EXPECT_EQ(r.exitCode, 0) << c.args.front() << r.err;
    EXPECT_EQ(r.out, c.text) << c.args.front();
    EXPECT_EQ(r.err, "") << c.args.front();
  }
  // The version line is the program name, the product name in brackets and the build's version
  // macro, ending in a newline.
  EXPECT_EQ(VersionText(), "dornaset-cli (Dornaset) " DORNASET_VERSION "\n");
}

// Parts are found by substring, so their indentation, spacing and line breaks are part of the
// check. For example, "(default\n                     8)" holds only while collect's help wraps
// that default onto an indented new line.
TEST(CliHelp, TheTextsExplainCommandsOptionsConfigurationExitCodesAndAnExample) {
  const std::string program(ProgramHelp());
  for (const char* part :
       {"run  ", "decode  ", "collect  gather Linux information folders over SSH (see collect --help)", "--version",
        "-h, --help", "Config.ini", "Exit status:", "  0  done", "  1  a stage failed", "  2  bad usage or input",
        "Example:\n  dornaset-cli run --linux-info"}) {
    EXPECT_NE(program.find(part), std::string::npos) << part;
  }
  // Every option the parser takes is explained, with its value.
  const auto explainsEveryOption = [](std::string_view help,
                                      const boost::program_options::options_description& options) {
    // Builds each option's help line from the parser's own list. An option that takes a value adds
    // the value's name, so an option "output" named DIR must appear as "\n  --output DIR " at the
    // start of an indented line.
    for (const auto& option : options.options()) {
      std::string shown = "--" + option->long_name();
      if (option->semantic()->max_tokens() > 0) shown += " " + option->semantic()->name();
      // "-h [ --help ]" is shown as "-h, --help".
      const std::string both = option->format_name();
      // format_name gives "-h [ --help ]" for an option with a short name. Its first two
      // characters are then put in front, giving "-h, --help". A long-only option's "--name" is
      // kept as it is.
      if (both.rfind("--", 0) != 0) shown = both.substr(0, 2) + ", " + shown;
      EXPECT_NE(help.find("\n  " + shown + " "), std::string::npos) << shown;
    }
  };
  // Each command's help is checked against that command's parser, so an option added to the parser
  // but not to its help text fails here.
  explainsEveryOption(RunHelp(), RunOptions());
  explainsEveryOption(CollectHelp(), CollectOptions());
  explainsEveryOption(DecodeHelp(), DecodeOptions());
  const std::string run(RunHelp());
  // The numbered lines give the order of Config.ini's fields, from the host name as 1 to the
  // password as 5.
  for (const char* part :
       {"Config.ini:", "$XDG_CONFIG_HOME/dornaset/Config.ini", "    1  the server's host name", "    2  the port",
        "    3  1 for HTTPS", "    4  the user name", "    5  the password", "(default 600)", "--option=VALUE",
        "Exit status:", "Example", ".tar.gz", "use\n                     collect to keep the folders"}) {
    EXPECT_NE(run.find(part), std::string::npos) << part;
  }
  const std::string collect(CollectHelp());
  for (const char* part : {"(default\n                     8)", "--option=VALUE", "Exit status:", "  0  done",
                           "  1  a host failed", "  2  bad usage", "Example:\n  dornaset-cli collect "}) {
    EXPECT_NE(collect.find(part), std::string::npos) << part;
  }
  // No line of any help or usage text, ShortUsage included, may be longer than 80 characters.
  for (const std::string_view text : {ProgramHelp(), RunHelp(), DecodeHelp(), CollectHelp(), ShortUsage()}) {
    for (const std::string& line : Lines(std::string(text))) EXPECT_LE(line.size(), 80u) << line;
  }
}

TEST(CliHelp, BashCompletionOffersEveryCommandAndOption) {
  // The completion script is read from the source tree, not from an installed copy.
  const std::string completion =
      test::ReadFileBytes(fs::path(DORNASET_SOURCE_DIR) / "data" / "bash-completion" / "dornaset-cli");
  ASSERT_FALSE(completion.empty());
  // The whole word: "--host" must not count as found inside "--hosts".
  const auto offers = [&](const std::string& word) {
    // Tries every occurrence in turn, restarting one character later. A match counts only when a
    // space, quote or newline follows it, or when it ends the file; "--host" inside "--hosts" is
    // followed by 's' and is skipped.
    for (auto at = completion.find(word); at != std::string::npos; at = completion.find(word, at + 1)) {
      const char next = at + word.size() < completion.size() ? completion[at + word.size()] : ' ';
      if (next == ' ' || next == '\'' || next == '\n') return true;
    }
    return false;
  };
  // Covers the options of run and collect.
  for (const auto& options : {RunOptions(), CollectOptions()}) {
    for (const auto& option : options.options()) {
      EXPECT_TRUE(offers("--" + option->long_name())) << option->long_name();
    }
  }
  // Each string of several words must occur as written, so these words have to stand next to each
  // other in that order.
  for (const char* word : {"run decode collect help", "--help --version"}) EXPECT_TRUE(offers(word)) << word;
}

// Every usage error exits with 2 and prints nothing on standard output. The first line of standard
// error must match exactly, and standard error must also hold run's usage, even for decode and
// top-level errors.
TEST(CliUsage, AnErrorNamesTheOptionAndWhatItNeedsAndExitsTwo) {
  TempDir dir;
  const std::string out = dir.path().string();
  const std::string sample = (kSamples / "centos79_hp_dl180g6").string();
  struct Case {
    std::vector<std::string> args;
    std::string firstLine;
  };
  // "--linux-info=" with nothing after the sign counts as a missing value. "bad\nname" must be
  // echoed with the newline written as backslash-n, so the message stays on one line.
  const std::vector<Case> cases = {
      {{"run", "--linux-info"}, "dornaset-cli: run: --linux-info needs a value: --linux-info DIR"},
      {{"run", "--linux-info="}, "dornaset-cli: run: --linux-info needs a value: --linux-info DIR"},
      {{"run", "--linux-info", "--output", out},
       "dornaset-cli: run: --linux-info needs a value: --linux-info DIR (found the option --output)"},
      {{"run", "--linux-info", sample, "--output"}, "dornaset-cli: run: --output needs a value: --output DIR"},
      {{"run", "--linux-info", sample, "--timeout"}, "dornaset-cli: run: --timeout needs a value: --timeout SECONDS"},
      {{"run", "--frob"}, "dornaset-cli: run: unknown option --frob"},
      {{"run", "--out", out}, "dornaset-cli: run: unknown option --out"},  // no abbreviations
      {{"run", "--linux-info", sample, "--local=yes"}, "dornaset-cli: run: --local takes no value"},
      {{"run", "--linux-info", sample, "--output", out, "--output=" + out},
       "dornaset-cli: run: --output may be given only once"},
      {{"run", "--linux-info", sample, "--output", ""}, "dornaset-cli: run: --output needs a value that is not empty"},
      {{"run", "--linux-info", sample, sample},
       "dornaset-cli: run: unexpected argument \"" + sample +
           "\" (a Linux information folder is given as --linux-info DIR)"},
      {{"run", "--linux-info", sample, "--verbose", "--quiet"},
       "dornaset-cli: run: --verbose and --quiet exclude each other"},
      {{"run", "--linux-info", sample, "--local", "--config", out},
       "dornaset-cli: run: --local and --config exclude each other"},
      {{"run", "--linux-info", sample, "--output", out, "--jobs", "4"},
       "dornaset-cli: run: --jobs, --sudo, --ssh-config and --ssh-option need --host HOST or --hosts FILE"},
      {{"run", "--sudo", "--batch", out},
       "dornaset-cli: run: --jobs, --sudo, --ssh-config and --ssh-option need --host HOST or --hosts FILE"},
      {{"run", "--host", "-oProxyCommand=x", "--output", out},
       "dornaset-cli: run: --host: a host or user may not begin with '-': -oProxyCommand=x"},
      {{"run", "--host", "web01", "--output", out, "--jobs", "0"},
       "dornaset-cli: run: --jobs needs a whole number of hosts from 1 to 256, not \"0\""},
      {{"run", "--host", "web01", "--output", out, "--jobs=257"},
       "dornaset-cli: run: --jobs needs a whole number of hosts from 1 to 256, not \"257\""},
      {{"run", "--host"}, "dornaset-cli: run: --host needs a value: --host [USER@]HOST[:PORT]"},
      {{"decode"}, "dornaset-cli: decode: no data file given: decode FILE.dat"},
      {{"decode", "a.dat", "b.dat"}, "dornaset-cli: decode: one data file at a time, not also \"b.dat\""},
      {{"decode", "--frob"}, "dornaset-cli: decode: unknown option --frob"},
      {{"--frob"}, "dornaset-cli: unknown option --frob"},
      {{"frobnicate"}, "dornaset-cli: unknown command \"frobnicate\""},
      {{"help", "frobnicate"}, "dornaset-cli: unknown command \"frobnicate\""},
      {{"bad\nname"}, "dornaset-cli: unknown command \"bad\\nname\""},
      {{}, "dornaset-cli: no command given"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = Cli(c.args);
    // Labels a case by its last argument, or by "(nothing)" when no argument is given.
    const std::string label = c.args.empty() ? "(nothing)" : c.args.back();
    EXPECT_EQ(r.exitCode, 2) << label << r.err;
    EXPECT_EQ(r.out, "") << label;
    ASSERT_FALSE(Lines(r.err).empty()) << label;
    EXPECT_EQ(Lines(r.err).front(), c.firstLine) << label;
    EXPECT_NE(r.err.find("usage: dornaset-cli run"), std::string::npos) << label;
  }
  // Rejected timeouts: zero, negative, non-numeric, exponent notation (even though 6e2 is 600),
  // one above the 86400 maximum, a value too large for any integer, and a leading space.
  for (const char* seconds : {"0", "-5", "abc", "6e2", "86401", "99999999999999999999", " 600"}) {
    const ProcessResult r = Cli({"run", "--linux-info", sample, "--output", out, "--timeout", seconds});
    EXPECT_EQ(r.exitCode, 2) << seconds;
    EXPECT_EQ(Lines(r.err).front(),
              "dornaset-cli: run: --timeout needs a whole number of seconds from 1 to 86400, not \"" +
                  std::string(seconds) + "\"");
  }
  // No rejected command may have written a data file into the output folder.
  EXPECT_TRUE(test::DataFiles(dir.path()).empty());
}

TEST(CliUsage, ValuesTakeBothForms) {
  // Both range limits (1 and 86400) and a middle value are accepted in the "--option=VALUE" form,
  // and each run writes two data files.
  for (const char* timeout : {"1", "600", "86400"}) {
    TempDir out;
    const ProcessResult r = Cli({"run", "--linux-info=" + (kSamples / "centos79_hp_dl180g6").string(),
                                 "--output=" + out.path().string(), "--timeout=" + std::string(timeout), "--quiet"});
    EXPECT_EQ(r.exitCode, 0) << timeout << r.err;
    EXPECT_EQ(test::DataFiles(out.path()).size(), 2u) << timeout;
  }
}

TEST(JobNames, RepeatedNamesGetANumberThatNoOtherFolderHasAsItsOwn) {
  struct Case {
    std::vector<fs::path> folders;
    std::vector<std::string> names;
  };
  const fs::path here = fs::current_path();
  // Trace of the third case: "server" is used by a/server. b/server would become "server-2", but
  // that is c/server-2's own name, so it becomes "server-3", while c/server-2 keeps "server-2". A
  // trailing "/" or "/." still yields "web01", "." takes the working folder's name, and newlines
  // stay in names unchanged.
  const std::vector<Case> cases = {
      {{"site1/server", "site2/server"}, {"server", "server-2"}},
      {{"a/server", "b/server", "c/server"}, {"server", "server-2", "server-3"}},
      // "server-2" is a folder's own name: the repeated "server" skips it.
      {{"a/server", "b/server", "c/server-2"}, {"server", "server-3", "server-2"}},
      {{"a/web01/", "b/web01/.", "web01"}, {"web01", "web01-2", "web01-3"}},
      {{"x/db", "y/web"}, {"db", "web"}},
      {{"."}, {here.filename().string()}},
      {{"line\nbreak", "other/line\nbreak"}, {"line\nbreak", "line\nbreak-2"}},
  };
  for (const Case& c : cases) EXPECT_EQ(JobNames(c.folders), c.names) << c.folders.front();
}

TEST(BatchSeconds, UploadingJobsNeverShareASecondEvenWithAClockThatStands) {
  // Now() stands still at 1796691600. Each uploading job moves the next job to a new second,
  // giving 1796691600 and then 1796691601. The third, local job gets 1796691602 but does not
  // advance the clock, so the fourth job also gets 1796691602.
  const test::ScopedClock pinned(1796691600);
  BatchSeconds seconds;
  std::vector<std::int64_t> used;
  for (bool uploads : {true, true, false, true}) {
    seconds.BeforeJob();
    used.push_back(Now());
    seconds.AfterJob(uploads);
  }
  // The local job in between needs no second of its own.
  EXPECT_EQ(used, (std::vector<std::int64_t>{1796691600, 1796691601, 1796691602, 1796691602}));
}

TEST(BatchSeconds, WithTheRealClockTheNextUploadWaitsForTheNextSecond) {
  // An empty clock restores the real one, so BeforeJob must actually wait until the wall clock
  // passes the second the first upload used.
  SetClock({});
  BatchSeconds seconds;
  seconds.BeforeJob();
  const std::int64_t first = Now();
  seconds.AfterJob(true);
  seconds.BeforeJob();
  EXPECT_GT(Now(), first);
}

// A piece that already ends in a newline gets no second one. "Error, 174" gets one added, and the
// empty piece writes nothing at all.
TEST(TraceLines, EachPieceIsALineOfItsOwnAndNothingGoesWithoutAStream) {
  std::ostringstream err;
  const TraceLines verbose(&err);
  for (const char* piece : {"A hash object has been created. \n", "Error, 174", "Error, 184", ""}) verbose(piece);
  EXPECT_EQ(err.str(), "A hash object has been created. \nError, 174\nError, 184\n");
  // With a null stream every piece is discarded.
  const TraceLines quiet(nullptr);
  quiet("A hash object has been created. \n");  // dropped, and nothing to crash on
}

}  // namespace
}  // namespace dornaset
