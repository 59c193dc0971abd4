/*
 * Holds the help, usage and version texts and the boost::program_options descriptions of each
 * command's options. The texts are constants returned as string_views by small accessors, so
 * callers print them without copying. The descriptions are built fresh on each call. RunOptions
 * and CollectOptions both add the host options from HostOptions, so run and collect accept the
 * same host flags. The options each help text lists are the ones the matching description
 * declares.
 */
#include "cli/Help.h"

#include <boost/program_options/value_semantic.hpp>

#include <string>
#include <vector>

namespace dornaset {
namespace po = boost::program_options;

namespace {

// Raw string literals print exactly as typed, quotes included; a right parenthesis followed by a
// double quote inside the text would end the literal early, so the texts contain none. Each text
// ends with a newline, and callers add none.
constexpr std::string_view kProgramHelp =
    R"(usage: dornaset-cli COMMAND [OPTIONS]
       dornaset-cli --help | --version

Reads a Linux information folder (the captured outputs of commands and system
files of one Linux machine), writes its hardware record and its installed
software as two encrypted KZ20 data files, and uploads them to the inventory
server named in Config.ini.

Commands:
  run      make the data files of one or more machines (folders, archives
           or hosts reached over SSH) and upload them
  decode   print a data file as JSON
  collect  gather Linux information folders over SSH (see collect --help)
  help [COMMAND]
           this help, or the help of a command

Options:
  -h, --help  print this help, or after a command the command's help, and exit
  --version   print the version and exit

Config.ini (host, port, 1 for HTTPS, user, password; one per line) is looked
up beside dornaset-cli, then in $XDG_CONFIG_HOME/dornaset/Config.ini; without
one a job is local. "dornaset-cli run --help" explains it and every option.

Exit status:
  0  done: every stage of every job succeeded
  1  a stage failed: a data file not made, a server that refused, a host or
     an archive not read, a file that decode rejects
  2  bad usage or input: an unknown option, a missing value, no such folder,
     no "os" file in it, no usable output folder

Example:
  dornaset-cli run --linux-info /srv/linux-info/web01 --output /srv/out
)";

// Text of `run --help`. The options it names are those RunOptions and HostOptions declare
// together, and it also states the Config.ini lines and the exit statuses.
constexpr std::string_view kRunHelp =
    R"(usage: dornaset-cli run --linux-info DIR [--linux-info DIR...] [OPTIONS]
       dornaset-cli run --batch PARENT [OPTIONS]
       dornaset-cli run (--host [USER@]HOST[:PORT])... [--hosts FILE] [OPTIONS]

Runs one job per Linux information folder: reads the folder, writes the
hardware data file KZ-0-12<time>.dat, the software data file KZ-0-01<time>.dat
and operations.log into the job's output folder and, when a configuration is
in effect, uploads both data files to the server's spool, into the folder of
the current local hour (/SPOOL/agent/data/YYYYMMDD_HH/). The sources may be
combined: the --linux-info folders first, then the --batch entries, then each
host as soon as it is collected. Jobs run one at a time.

Options:
  --linux-info DIR   a Linux information folder: a folder with an "os" file in
                     it; may be given more than once
  --batch PARENT     every direct sub-folder of PARENT and every NAME.tar.gz
                     archive in it (as collect-linux-info --tar writes them),
                     in name order; hidden entries are not jobs. An archive is
                     read into a private temporary folder, removed after its
                     job, under the rules of collect (regular files only, size
                     limits); its job is named NAME. When a folder NAME is
                     there too, that is one machine: the folder is used and
                     the archive skipped (said in the summary)
  --host [USER@]HOST[:PORT]  a machine to collect over SSH as collect does,
                     into a private temporary folder removed at the end (use
                     collect to keep the folders); its job then runs as a
                     --batch folder's would, named after the host. May be
                     given more than once. A host that cannot be collected is
                     a failed job with the reason
  --hosts FILE       more hosts: one per line, "#" starts a comment
  --jobs N           how many hosts are collected at once, 1 to 256 (default
                     8); collection goes on while the jobs of the hosts
                     already collected run
  --sudo             run the collector on the hosts through "sudo -n", for the
                     DMI data (serial number, UUID)
  --ssh-config FILE  ssh's configuration file (ssh -F) instead of the
                     operator's own
  --ssh-option OPT   an ssh option (ssh -o OPT); may be given more than once
  --output DIR       the job's output folder, an existing writable folder:
                     needed without a configuration; with one, the data files
                     and operations.log are kept here instead of in a new
                     temporary folder, and uploaded from here. With several
                     jobs (or --batch, or hosts) each job writes into
                     DIR/NAME/ (NAME the folder's own name, the archive's
                     without .tar.gz, or the host's; NAME-2, NAME-3 ... when
                     names repeat)
  --config FILE      read the configuration from FILE instead of Config.ini
  --local            run without any configuration, wherever a Config.ini may
                     be found: nothing is uploaded (needs --output)
  --timeout SECONDS  the longest the network part of one job may take, 1 to
                     86400 (default 600)
  --verbose          also print the encryption step's trace lines, on standard
                     error
  --quiet            print only errors
  --json             print the summary of the jobs as one JSON document on
                     standard output; stage messages go to standard error
  -h, --help         print this help and exit
Every option also takes the form --option=VALUE.

Config.ini:
  Looked up beside dornaset-cli, then in $XDG_CONFIG_HOME/dornaset/Config.ini
  (~/.config/dornaset/Config.ini when XDG_CONFIG_HOME is not set); --config
  names another file, --local ignores them all. Without one a job is local.
  Up to five lines, each trimmed of spaces:
    1  the server's host name or address, without scheme or path (host:port
       when line 2 is empty; an IPv6 address in brackets)
    2  the port (empty: 80 for HTTP, 443 for HTTPS)
    3  1 for HTTPS, anything else for HTTP
    4  the user name (HTTP Basic authentication)
    5  the password
  A job with a configuration but without --output gets a new temporary folder
  for its files and log; its path is printed.

What is printed:
  Each stage's message on standard output, one per line, and the upload's
  progress. At the end of a job, the path of every data file it wrote and,
  after an upload, the server folder the files went to ("delivered to URL").
  Errors on standard error: the system's message, and the reason (the path
  and what is wrong with it, or the request that failed and the server's
  answer, never a password) on a line starting "dornaset-cli: ". Several
  jobs end with a summary: one row per job, done or failed, and why, and a
  line for each archive skipped. Uploading jobs start at least a second
  apart, as the data file names hold the second they were made.
  Control characters in names and paths are shown escaped (\n, \t, \xNN).

Exit status:
  0  done: every stage of every job succeeded
  1  a stage failed in any job: a data file not made, a server that refused
     or could not be reached, a host not collected, an archive not readable
  2  bad usage or input: an unknown option, a missing value, no such folder,
     no "os" file in it, no usable output folder (in a run of several
     jobs, a folder with bad input is a failed job: exit status 1)

Examples:
  dornaset-cli run --linux-info /srv/linux-info/web01 --output /srv/out
  dornaset-cli run --hosts fleet.txt --jobs 16 --config /etc/dornaset.ini
)";

// Text of `collect --help`; its options are exactly those CollectOptions and HostOptions declare.
// The backslash sequences in it are shown as typed, since a raw literal does not interpret them.
constexpr std::string_view kCollectHelp =
    R"(usage: dornaset-cli collect (--host [USER@]HOST[:PORT])... [--hosts FILE]
                            --output DIR [OPTIONS]

Gathers the Linux information folders of remote machines through the
system's OpenSSH client, with nothing installed or left on them: each host
runs the built-in collector (the text of tools/collect-linux-info) through
"ssh -o BatchMode=yes HOST sh -s", and sends its folder back as a tar stream,
read into DIR/NAME/ (NAME: the host as given, made safe for a file name, as
in USER@HOST_PORT). Only regular files are written: no links, no absolute or
".." paths, no devices, within a size limit per file and per host. A host's
folder is complete or absent, never half-written, and one already there is
never replaced; what ssh and the collector said goes to DIR/NAME.log.
"dornaset-cli run --batch DIR" then makes the data files.

Options:
  --host [USER@]HOST[:PORT]  a machine to collect: a name, an ssh_config
                     alias or an address (an IPv6 address with a port in
                     brackets: [::1]:2222); may be given more than once
  --hosts FILE       more hosts: one per line, "#" starts a comment
  --output DIR       where the folders go; created when missing
  --jobs N           how many hosts are collected at once, 1 to 256 (default
                     8)
  --sudo             run the collector through "sudo -n", for the DMI data
                     (serial number, UUID); sudo must need no password
  --ssh-config FILE  ssh's configuration file (ssh -F) instead of the
                     operator's own; the ssh agent and known_hosts apply
                     either way, and a host key is never accepted blindly
  --ssh-option OPT   an ssh option (ssh -o OPT); may be given more than once
  -h, --help         print this help and exit
Every option also takes the form --option=VALUE.

What is printed:
  A line per host as soon as it is finished, "done" or "failed" and why, then
  a summary: one row per host with its folder, the result and the reason
  (unreachable, authentication refused, host key changed, host key unknown,
  collector failed, no tar on the host, stream cut off, unsafe stream, cannot
  write here, ssh failed) followed by the line of ssh or the collector that
  says why. One host's failure never stops the others. Control characters
  in names are shown escaped (\n, \t, \xNN).

Exit status:
  0  done: every host was collected
  1  a host failed
  2  bad usage or input: an unknown option, a missing value, no host, a bad
     host or hosts file, no such ssh configuration file, an output folder
     that cannot be made

Example:
  dornaset-cli collect --hosts fleet.txt --output /srv/linux-info --jobs 16
)";

// Text of `decode --help`; decode declares only the help switch, matching the single option
// listed.
constexpr std::string_view kDecodeHelp =
    R"(usage: dornaset-cli decode FILE.dat

Decrypts a data file (KZ-0-12... hardware, KZ-0-01... software) and prints it
as JSON on standard output: the header, then every section with the record's
field names. Texts that are not valid UTF-8 appear as {"invalid_utf8": "..."}
with each byte from 0x80 up written as \u00XX, so the bytes can be recovered.
A file that is not a well-formed encrypted KZ20 file is rejected with a
one-line reason on standard error.

Options:
  -h, --help  print this help and exit

Exit status:
  0  the file was printed
  1  the file could not be read or is not a data file
  2  bad usage: no file, more than one, an unknown option

Example:
  dornaset-cli decode /srv/out/KZ-0-1220261208101500.dat
)";

// Built from ordinary literals joined at compile time, so each line needs its own "\n".
constexpr std::string_view kShortUsage =
    "usage: dornaset-cli run (--linux-info DIR | --batch PARENT | --host HOST)...\n"
    "                        [OPTIONS]\n"
    "       dornaset-cli decode FILE.dat\n"
    "       dornaset-cli collect (--host HOST | --hosts FILE)... --output DIR\n"
    "                            [OPTIONS]\n"
    "       dornaset-cli --help | --version\n";

#ifndef DORNASET_VERSION
#error "DORNASET_VERSION comes from the project version in CMake"
#endif
// The version macro is joined to the literals at compile time; the #error above stops the build
// when the macro is not defined.
constexpr std::string_view kVersionText = "dornaset-cli (Dornaset) " DORNASET_VERSION "\n";

}  // namespace

// Each accessor returns a view of a constant with static storage, so the view stays valid for the
// whole program.
std::string_view ProgramHelp() { return kProgramHelp; }
std::string_view RunHelp() { return kRunHelp; }
std::string_view DecodeHelp() { return kDecodeHelp; }
std::string_view CollectHelp() { return kCollectHelp; }
std::string_view ShortUsage() { return kShortUsage; }
std::string_view VersionText() { return kVersionText; }

// bool_switch gives each switch a default of false, so callers can read it with as<bool>() without
// checking it was given. "help,h" declares both --help and -h.
po::options_description ProgramOptions() {
  po::options_description options;
  options.add_options()("help,h", po::bool_switch())("version", po::bool_switch());
  return options;
}

// The --linux-info values are collected into a vector, so the option may repeat. --timeout is
// taken as text, with no range applied here; the host options are added at the end.
po::options_description RunOptions() {
  po::options_description options;
  options.add_options()                                                         //
      ("linux-info", po::value<std::vector<std::string>>()->value_name("DIR"))  //
      ("batch", po::value<std::string>()->value_name("PARENT"))                 //
      ("output", po::value<std::string>()->value_name("DIR"))                   //
      ("config", po::value<std::string>()->value_name("FILE"))                  //
      ("local", po::bool_switch())                                              //
      ("timeout", po::value<std::string>()->value_name("SECONDS"))              //
      ("verbose", po::bool_switch())                                            //
      ("quiet", po::bool_switch())                                              //
      ("json", po::bool_switch())                                               //
      ("help,h", po::bool_switch());
  options.add(HostOptions());
  return options;
}

// Shared by run and collect. --host and --ssh-option collect repeated values into vectors; --jobs
// stays text, with no range check here.
po::options_description HostOptions() {
  po::options_description options;
  options.add_options()                                                                  //
      ("host", po::value<std::vector<std::string>>()->value_name("[USER@]HOST[:PORT]"))  //
      ("hosts", po::value<std::string>()->value_name("FILE"))                            //
      ("jobs", po::value<std::string>()->value_name("N"))                                //
      ("sudo", po::bool_switch())                                                        //
      ("ssh-config", po::value<std::string>()->value_name("FILE"))                       //
      ("ssh-option", po::value<std::vector<std::string>>()->value_name("OPT"));
  return options;
}

// --output is a single string, so collect takes one output folder.
po::options_description CollectOptions() {
  po::options_description options;
  options.add_options()                                        //
      ("output", po::value<std::string>()->value_name("DIR"))  //
      ("help,h", po::bool_switch());
  options.add(HostOptions());
  return options;
}

// Only the help switch; the file name is an operand, not an option.
po::options_description DecodeOptions() {
  po::options_description options;
  options.add_options()("help,h", po::bool_switch());
  return options;
}

}  // namespace dornaset
