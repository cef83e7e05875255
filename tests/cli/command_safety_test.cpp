// tarqa decode, tarqa encode and tarqa info run as a user runs them, one row per case:
// what the command must never do to a file (write over an input or an
// existing output, leave a cut or temporary file after a full disk or an
// interrupt), the exit statuses, pipes, and what info prints for scripts.
// The command runs in a fresh folder per case, with the containers of
// cli_inputs.h and the encode inputs in it.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/wav_header.h"
#include "tests/cli/cli_inputs.h"
#include "tests/support/private_temp.h"

namespace {

using bytes = std::vector<uint8_t>;

// Reads the raw bytes through a stream buffer iterator, which skips no whitespace. A file that
// cannot be opened gives an empty vector, so a comparison with non-empty expected bytes fails
// instead of ending the test program.
bytes read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), {});
}

std::string read_text(const std::string &path) {
    const bytes b = read_file(path);
    return std::string(b.begin(), b.end());
}

// Opening for output truncates, so whatever the file held before is replaced and not extended.
void write_file(const std::string &path, const bytes &data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
}

void write_text(const std::string &path, const std::string &text) {
    write_file(path, bytes(text.begin(), text.end()));
}

// Uses lstat, so the name itself counts: a symbolic link is found even when its target is gone,
// and a FIFO is found without being opened.
bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Names in `dir` that look like the command's temporary files.
std::vector<std::string> temporary_files(const std::string &dir) {
    std::vector<std::string> found;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) return found;
    while (dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        // The dash is part of the search, so inputs and outputs such as good.tarqa do not match;
        // only names with something after ".tarqa-" do.
        if (name.find(".tarqa-") != std::string::npos) found.push_back(name);
    }
    closedir(d);
    return found;
}

// A fresh folder holding the test containers.
std::string fresh_folder(const std::string &name) {
    // The path goes between single quotes into a shell command, so name must not contain a single
    // quote. The old folder is removed first because outputs left by an earlier run would change
    // the cases that depend on whether an output already exists.
    const std::string dir = private_temp_path("tarqa_cmd_" + name);
    std::system(("rm -rf '" + dir + "'").c_str());
    mkdir(dir.c_str(), 0777);
    // Both sets of inputs are written for each case, under bare file names. The command is started
    // inside this folder, so the cases can name files as a user would and the expected messages
    // need no path.
    for (const cli_input &input : cli_inputs()) write_file(dir + "/" + input.name, input.data);
    for (const cli_input &input : encode_inputs()) write_file(dir + "/" + input.name, input.data);
    return dir;
}

// The kinds of standard output differ in what a writer can do with them: a file can be rewritten
// at an earlier offset, a pipe cannot, and a closed pipe has no reader, so that writing to it
// fails.
enum class output_to { file, pipe, closed_pipe };

// Describes one run of the command. The same object must go to start_tarqa and finish_tarqa,
// because stdout_to decides both how standard output is set up and how it is collected.
struct run_options {
    std::vector<std::string> args;
    std::string stdin_file;  // relative to the folder; empty: /dev/null
    output_to stdout_to = output_to::file;
    std::string stdout_prefix;   // written to the stdout file before the command runs
    bool stdout_append = false;  // the stdout file opened for appending
    rlim_t file_size_limit = RLIM_INFINITY;
    // Set in the child, so the permission bits of outputs do not depend on the umask of whoever
    // runs the tests.
    mode_t umask_value = 022;
    std::string binary = TARQA_BINARY;
};

// The outcome of one finished run. A normal exit fills status and leaves signal 0; death by a
// signal fills signal and leaves status at -1, so a killed command cannot match an expected exit
// status.
struct run_result {
    int status = -1;  // exit status, or -1 after a signal
    int signal = 0;
    std::string out, err;
};

// Starts tarqa in `dir`. stdout goes to DIR/.stdout (file), or to a pipe
// whose read end is returned in `read_end`.
pid_t start_tarqa(const std::string &dir, const run_options &o, int &read_end) {
    // The value -1 marks an end that does not exist. With standard output going to a file both
    // stay -1, and finish_tarqa sees from read_end that there is nothing to read or close.
    int pipe_ends[2] = {-1, -1};
    if (o.stdout_to != output_to::file && pipe(pipe_ends) != 0) return -1;
    const pid_t pid = fork();
    if (pid != 0) {
        // The parent must give up its copy of the write end. While it is open the pipe has a
        // writer, and the read loop in finish_tarqa would wait for an end of file that never
        // comes.
        if (pipe_ends[1] >= 0) close(pipe_ends[1]);
        read_end = pipe_ends[0];
        return pid;
    }
    // From here on only the child runs. It leaves with _exit, so that buffers and exit handlers
    // copied from the test program are not run a second time. Status 126 means the set-up failed
    // and 127 that the command could not be started; neither is a status the cases expect.
    if (chdir(dir.c_str()) != 0) _exit(126);
    // Opened after the change of folder, so stdin_file is relative to the test folder. Without a
    // file the command reads /dev/null and sees an immediate end of input instead of the terminal
    // of the test run.
    const int in = open(o.stdin_file.empty() ? "/dev/null" : o.stdin_file.c_str(), O_RDONLY);
    // O_APPEND makes a difference the command has to cope with: each write then lands at the end
    // of the file, whatever offset was set before, so a header written earlier cannot be corrected
    // in place.
    const int out =
        o.stdout_to == output_to::file
            ? open(".stdout", O_WRONLY | O_CREAT | O_TRUNC | (o.stdout_append ? O_APPEND : 0), 0644)
            : pipe_ends[1];
    // The prefix goes through the same open file that the command inherits, and the offset is
    // shared. After "before" the command therefore starts writing at offset 6, as it would after
    // other output in a shell redirection.
    if (!o.stdout_prefix.empty() && write(out, o.stdout_prefix.data(), o.stdout_prefix.size()) !=
                                        ssize_t(o.stdout_prefix.size()))
        _exit(126);
    const int err = open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // The child must drop its copy of the read end as well. If it stayed open, the command would
    // itself count as a reader of its own output, and writing to the closed pipe would not fail.
    if (pipe_ends[0] >= 0) close(pipe_ends[0]);
    umask(o.umask_value);
    if (o.file_size_limit != RLIM_INFINITY) {
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG.
        signal(SIGXFSZ, SIG_IGN);
        // Resource limits and ignored signals both survive execv, so what is set here holds for
        // the command. It comes after the prefix has been written and touches only the child;
        // files that the test itself writes are not limited.
        const rlimit limit = {o.file_size_limit, o.file_size_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // execv takes pointers to writable characters and a null pointer at the end. The strings are
    // therefore copied into locals, and the pointers are taken only once the vector of copies is
    // complete, since growing it could move the strings.
    std::vector<char *> argv;
    std::string binary = o.binary;
    argv.push_back(&binary[0]);
    std::vector<std::string> args = o.args;
    for (std::string &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    // Returns only on failure, so the line after it is reached only when the binary could not be
    // started.
    execv(binary.c_str(), argv.data());
    _exit(127);
}

// Collects the output of a run begun by start_tarqa and reaps the process. Apart from run_tarqa,
// the interrupt tests call it directly, after sending a signal between start and finish.
run_result finish_tarqa(const std::string &dir, pid_t pid, int read_end, const run_options &o) {
    run_result r;
    if (read_end >= 0) {
        if (o.stdout_to == output_to::closed_pipe) {
            // Closing without reading leaves the pipe with no reader, so a later write by the
            // command fails with a broken pipe. The cases expect an error message and status 1
            // from this, not death by SIGPIPE.
            close(read_end);
        } else {
            char chunk[65536];
            // The pipe is emptied before waiting for the process. A pipe holds a limited amount,
            // and a command with more to write than that would block while the parent waited for
            // it to exit. The loop stops at end of file, which read reports as 0, or at an error.
            for (ssize_t n; (n = read(read_end, chunk, sizeof chunk)) > 0;)
                r.out.append(chunk, size_t(n));
            close(read_end);
        }
    }
    int raw = 0;
    waitpid(pid, &raw, 0);
    // The raw wait status must be taken apart: an exit code and a signal number are stored in
    // different places, and each is valid only when the matching test holds.
    if (WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) r.signal = WTERMSIG(raw);
    // Read only after the process has ended, so the files are complete. For a closed pipe there is
    // nothing to collect and out stays empty.
    if (o.stdout_to == output_to::file) r.out = read_text(dir + "/.stdout");
    r.err = read_text(dir + "/.stderr");
    // Removed so that a check which runs the command again in the same folder finds only that
    // run's output.
    unlink((dir + "/.stdout").c_str());
    unlink((dir + "/.stderr").c_str());
    return r;
}

run_result run_tarqa(const std::string &dir, const run_options &o) {
    int read_end = -1;
    const pid_t pid = start_tarqa(dir, o, read_end);
    return finish_tarqa(dir, pid, read_end, o);
}

// Frames of the test inputs (blocks * samples per block).
const uint64_t good_frames = 12 * 960;
// At 8000 Hz a block has 480 samples per channel, half of what it has at 22050 Hz: 6 blocks give
// 2880 frames, and the 4 blocks of six.tarqa give 1920.
const uint64_t mono_frames = 6 * 480;
const uint64_t six_frames = 4 * 480;

// Reads four bytes, lowest first. The caller must know that at + 3 lies inside the buffer; the
// cases assert the full output size before they look at offset 40, where the 44-byte WAV header
// keeps the size of its sample data.
uint32_t u32_at(const bytes &b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

// A complete WAV of `frames` frames: header as the writer makes it for that
// length, and exactly that many bytes of samples after it.
void expect_wav(const std::string &path, const wav_shape &shape, uint64_t frames) {
    const bytes file = read_file(path);
    const bytes header = wav_header(shape, frames);
    // This has to stop the function, because the next line copies header.size() bytes from the
    // start of the file and would read past the end of a shorter one. A failed ASSERT returns from
    // expect_wav only; the calling test goes on.
    ASSERT_GE(file.size(), header.size()) << path;
    EXPECT_EQ(header, bytes(file.begin(), file.begin() + std::ptrdiff_t(header.size()))) << path;
    // Checks the length exactly, so missing samples and trailing bytes both fail. For good.wav it
    // is 44 + 11520 * 4 = 46124 bytes.
    EXPECT_EQ(header.size() + frames * bytes_per_frame(shape), file.size()) << path;
}

const wav_shape good_shape = {2, 22050, sample_format::int16};

// The encoder core's container of music.wav at the default quality.
bytes music_expected() {
    // Builds the encode inputs anew on each call and picks the container by name, so it does not
    // depend on the position in the list. The encoder must give the same bytes each time for the
    // comparisons to hold.
    for (const cli_input &input : encode_inputs())
        if (input.name == "music.expected") return input.data;
    return {};
}

// One row of the table. The name becomes both the test's name and part of its folder's name, so it
// must be unique and made of letters, digits and underscores only.
struct command_case {
    const char *name;
    // Runs after the folder is filled and the arguments are set, but before the command starts. It
    // can add files to the folder and change the options of the run.
    std::function<void(const std::string &dir, run_options &)> setup;
    std::vector<std::string> args;
    int exit_status;
    // Searched for anywhere in stderr as a regular expression, so parentheses meant literally are
    // escaped, and an unescaped dot matches the dot it stands for along with other characters.
    const char *stderr_pattern;  // a regex stderr must contain ("" : anything)
    std::function<void(const std::string &dir, const run_result &)> check;
};

// GoogleTest finds this overload by its name and argument type. Without it a failing case would be
// printed as the raw bytes of the struct.
void PrintTo(const command_case &c, std::ostream *os) { *os << c.name; }

const auto no_setup = [](const std::string &, run_options &) {};
const auto no_check = [](const std::string &, const run_result &) {};

const command_case
    cases[] =
        {
            // Never write over an input, whatever name reaches it.
            {"own_input",
             no_setup,
             {"decode", "-f", "good.tarqa", "-o", "good.tarqa"},
             1,
             "good.tarqa is an input of this command",
             [](const std::string &dir, const run_result &) {
                 // Entry 0 is good.tarqa, generated again for the comparison. The command is given
                 // -f, so the refusal cannot come from the rule about existing outputs; it has to
                 // come from recognising the input.
                 EXPECT_EQ(cli_inputs()[0].data, read_file(dir + "/good.tarqa"));
             }},
            {"own_input_by_hard_link",
             [](const std::string &dir, run_options &) {
                 // A hard link gives the same file a second, unrelated name. Comparing paths would
                 // not notice that writing alias.wav destroys good.tarqa, so the case can only
                 // pass if the files themselves are compared.
                 ASSERT_EQ(0, link((dir + "/good.tarqa").c_str(), (dir + "/alias.wav").c_str()));
             },
             {"decode", "-f", "good.tarqa", "-o", "alias.wav"},
             1,
             "alias.wav is an input",
             [](const std::string &dir, const run_result &) {
                 EXPECT_EQ(cli_inputs()[0].data, read_file(dir + "/good.tarqa"));
             }},
            {"own_input_on_stdin",
             [](const std::string &, run_options &o) { o.stdin_file = "good.tarqa"; },
             {"decode", "-f", "-", "-o", "good.tarqa"},
             1,
             "good.tarqa is an input",
             [](const std::string &dir, const run_result &) {
                 // On standard input the command is told no name for its input at all; it has only
                 // the open descriptor to compare with the output it is about to replace.
                 EXPECT_EQ(cli_inputs()[0].data, read_file(dir + "/good.tarqa"));
             }},
            // An existing output needs -f.
            {"existing_output_kept",
             [](const std::string &dir, run_options &) { write_text(dir + "/good.wav", "keep"); },
             {"decode", "good.tarqa"},
             1,
             "good.wav exists; -f writes over it",
             [](const std::string &dir, const run_result &) {
                 EXPECT_EQ("keep", read_text(dir + "/good.wav"));
             }},
            {"existing_output_forced",
             [](const std::string &dir, run_options &) { write_text(dir + "/good.wav", "keep"); },
             {"decode", "-f", "good.tarqa"},
             0,
             "good.tarqa -> good.wav: 11520 frames",
             [](const std::string &dir, const run_result &) {
                 // The old content was four bytes. The full comparison shows that the file was
                 // replaced as a whole, with a header that fits the new length.
                 expect_wav(dir + "/good.wav", good_shape, good_frames);
             }},
            {"two_inputs_one_output",
             [](const std::string &dir, run_options &) {
                 // Two inputs with the same base name in different folders are distinct files, but
                 // with -d both map to out/good.wav. The folder out is created so that the clash
                 // is what stops the command and not a missing folder.
                 mkdir((dir + "/sub").c_str(), 0777);
                 write_file(dir + "/sub/good.tarqa", cli_inputs()[0].data);
                 mkdir((dir + "/out").c_str(), 0777);
             },
             {"decode", "good.tarqa", "sub/good.tarqa", "-d", "out"},
             2,
             "good.tarqa and sub/good.tarqa would both be written to out/good.wav",
             [](const std::string &dir, const run_result &) {
                 // Not even the first of the two outputs may be written: the clash is a usage
                 // error, status 2, for the whole command.
                 EXPECT_FALSE(exists(dir + "/out/good.wav"));
             }},
            {"two_names_for_one_output",
             no_setup,
             {"decode", "good.tarqa", "./good.raw", "--raw"},
             2,
             "would both be written to",
             [](const std::string &dir, const run_result &) {
                 // With --raw the outputs are good.raw and ./good.raw, two spellings of one path.
                 // No file good.raw exists to be read, so status 2 also shows that the clash is
                 // expected ahead of any complaint about a missing input.
                 EXPECT_FALSE(exists(dir + "/good.raw"));
             }},
            // A full disk: the error and its reason, nothing left behind.
            {"file_size_limit",
             [](const std::string &, run_options &o) { o.file_size_limit = 4096; },
             {"decode", "good.tarqa"},
             1,
             "cannot write good.wav: File too large",
             [](const std::string &dir, const run_result &) {
                 // The limit of 4096 bytes lies far below the 46124 bytes of the finished WAV, so
                 // writing fails after the output has been started and a partial file would be
                 // there to find.
                 EXPECT_FALSE(exists(dir + "/good.wav"));
             }},
            {"file_size_limit_keeps_the_old_output",
             [](const std::string &dir, run_options &o) {
                 o.file_size_limit = 4096;
                 write_text(dir + "/good.wav", "keep");
             },
             {"decode", "-f", "good.tarqa"},
             1,
             "File too large",
             [](const std::string &dir, const run_result &) {
                 // The command has permission to replace the file and fails halfway. The old
                 // content can survive this only if the new output is completed elsewhere before
                 // it takes the name.
                 EXPECT_EQ("keep", read_text(dir + "/good.wav"));
             }},
            {"full_device",
             no_setup,
             {"decode", "good.tarqa", "-o", "/dev/full"},
             1,
             "cannot write /dev/full: No space left on device",
             no_check},
            {"closed_pipe",
             [](const std::string &, run_options &o) { o.stdout_to = output_to::closed_pipe; },
             {"decode", "good.tarqa", "-o", "-"},
             1,
             "cannot write standard output: Broken pipe",
             no_check},
            // Damaged input: what decodes is kept, each loss named, exit 3.
            {"cut_input",
             no_setup,
             {"decode", "cut.tarqa"},
             3,
             "cut.tarqa: damaged: lost at block [0-9]+, byte offset [0-9]+ \\(3840 frames\\)\n.*"
             "cut.tarqa: damaged: decoded 7680 of the 11520 frames the header announces",
             [](const std::string &dir, const run_result &) {
                 // The cut lies in block 8, counted from 0, so blocks 0 to 7 are whole: 8 * 960 =
                 // 7680 frames. The 3840 frames reported lost are the other 4 blocks of the 12.
                 // The WAV header must state the 7680 that were written.
                 expect_wav(dir + "/cut.wav", good_shape, 8 * 960);
             }},
            {"garbage_in_input",
             no_setup,
             {"decode", "garbage.tarqa", "--raw"},
             3,
             "garbage.tarqa: damaged: lost at block [0-9]+, byte offset [0-9]+",
             [](const std::string &dir, const run_result &) {
                 // Only the existence of the output is checked, since how many frames survive the
                 // garbage is not laid down here.
                 EXPECT_TRUE(exists(dir + "/garbage.raw"));
             }},
            {"header_claims_more",
             no_setup,
             {"decode", "overclaim.tarqa"},
             3,
             "damaged: decoded 11520 of the 115200 frames the header announces \\(4\\.702 s "
             "missing\\)",
             [](const std::string &dir, const run_result &) {
                 // The missing part is 115200 - 11520 = 103680 frames, which at 22050 Hz is 4.702
                 // s. A regular file lets the command go back to its header, so the finished WAV
                 // must announce the 11520 frames it holds.
                 expect_wav(dir + "/overclaim.wav", good_shape, good_frames);
             }},
            {"header_claims_more_on_a_pipe",
             [](const std::string &, run_options &o) { o.stdout_to = output_to::pipe; },
             {"decode", "overclaim.tarqa", "-o", "-"},
             3,
             "the WAV header on standard output still announces 115200",
             [](const std::string &, const run_result &r) {
                 const bytes out(r.out.begin(), r.out.end());
                 // A pipe cannot be rewound, so the header sent first stays as it was. It promises
                 // 115200 * 4 = 460800 bytes of samples while 46080 follow, and the message on
                 // stderr has to say so.
                 ASSERT_EQ(44 + good_frames * 4, out.size());
                 EXPECT_EQ(115200u * 4, u32_at(out, 40));
             }},
            // Standard output redirected to a file that already holds something:
            // the header fixed where it lies, or left as announced when appending.
            {"stdout_file_after_other_output",
             [](const std::string &, run_options &o) { o.stdout_prefix = "before"; },
             {"decode", "overclaim.tarqa", "-o", "-"},
             3,
             "decoded 11520 of the 115200 frames",
             [](const std::string &, const run_result &r) {
                 // Six bytes of earlier output, the header and the samples. The header is
                 // corrected at offset 6, where this command's output begins; a correction at
                 // offset 0 would overwrite "before" and leave the wrong length in place.
                 ASSERT_EQ(6 + 44 + good_frames * 4, r.out.size());
                 EXPECT_EQ("before", r.out.substr(0, 6));
                 const bytes header = wav_header(good_shape, good_frames);
                 EXPECT_EQ(std::string(header.begin(), header.end()), r.out.substr(6, 44));
             }},
            {"stdout_file_appended",
             [](const std::string &, run_options &o) {
                 o.stdout_prefix = "before";
                 o.stdout_append = true;
             },
             {"decode", "overclaim.tarqa", "-o", "-"},
             3,
             "still announces 115200",
             [](const std::string &, const run_result &r) {
                 // The size is the same as without appending, but the header keeps the announced
                 // length, because a write meant as a correction would land at the end of the
                 // file. The exact size rules out a second header there.
                 ASSERT_EQ(6 + 44 + good_frames * 4, r.out.size());
                 const bytes out(r.out.begin() + 6, r.out.end());
                 EXPECT_EQ(115200u * 4, u32_at(out, 40));
             }},
            // verify: one line per input, in the order given, whatever -j does;
            // damage is exit 3, an unreadable input exit 1.
            {"verify_good",
             no_setup,
             {"verify", "good.tarqa", "mono.tarqa", "six.tarqa"},
             0,
             "^$",
             [](const std::string &, const run_result &r) {
                 // The lines must follow the order of the arguments, and standard output must hold
                 // nothing else.
                 EXPECT_EQ("good.tarqa: ok\nmono.tarqa: ok\nsix.tarqa: ok\n", r.out);
             }},
            {"verify_damaged",
             no_setup,
             {"verify", "-j", "3", "good.tarqa", "cut.tarqa", "garbage.tarqa", "overclaim.tarqa"},
             3,
             "^$",
             [](const std::string &, const run_result &r) {
                 // regex_match has to cover the whole text, so an extra, missing or reordered line
                 // fails even though the inputs are checked by three jobs at once. The block
                 // numbers and offsets are left open.
                 EXPECT_TRUE(std::regex_match(
                     r.out, std::regex("good\\.tarqa: ok\n"
                                       "cut\\.tarqa: damaged at block [0-9]+, offset [0-9]+\n"
                                       "garbage\\.tarqa: damaged at block [0-9]+, offset [0-9]+\n"
                                       "overclaim\\.tarqa: damaged at block [0-9]+, offset "
                                       "[0-9]+\n")))
                     << r.out;
             }},
            {"verify_quiet",
             no_setup,
             {"verify", "-q", "good.tarqa", "cut.tarqa"},
             3,
             "^$",
             [](const std::string &, const run_result &r) {
                 // With -q the line for the intact input disappears, while the damaged one is
                 // still reported.
                 EXPECT_TRUE(std::regex_match(
                     r.out, std::regex("cut\\.tarqa: damaged at block [0-9]+, offset [0-9]+\n")))
                     << r.out;
             }},
            {"verify_stdin",
             [](const std::string &, run_options &o) { o.stdin_file = "garbage.tarqa"; },
             {"verify", "-"},
             3,
             "^$",
             [](const std::string &dir, const run_result &r) {
                 // The same place as from the file.
                 run_options file;
                 // The nested run goes through the same folder. That does no harm, because the
                 // output of the first run has already been read into r and its files removed.
                 file.args = {"verify", "garbage.tarqa"};
                 const run_result f = run_tarqa(dir, file);
                 // The input is called something different when it comes from standard input, so
                 // both lines are compared from the colon on, where block and offset stand.
                 EXPECT_EQ(f.out.substr(f.out.find(':')), r.out.substr(r.out.find(':')));
             }},
            {"verify_unreadable",
             no_setup,
             {"verify", "missing.tarqa", "nine.tarqa", "cut.tarqa", "good.tarqa"},
             1,
             "tarqa verify: cannot open missing.tarqa: No such file or directory\n"
             "tarqa verify: nine.tarqa: header refused: channels: 9",
             [](const std::string &, const run_result &r) {
                 // The two unreadable inputs appear on stderr only, and the remaining two are
                 // still checked. The exit status is 1 although cut.tarqa alone would give 3, so
                 // an unreadable input outranks damage.
                 EXPECT_TRUE(std::regex_match(
                     r.out, std::regex("cut\\.tarqa: damaged at block [0-9]+, offset [0-9]+\n"
                                       "good\\.tarqa: ok\n")))
                     << r.out;
             }},
            {"verify_stdin_twice", no_setup, {"verify", "-", "-"}, 2, "only once", no_check},
            // --plugin-output: the plug-in's whole blocks; music.tarqa's 22050
            // frames come in 23 blocks of 960.
            {"plugin_output_keeps_whole_blocks",
             [](const std::string &dir, run_options &) {
                 // The encode inputs hold this container under the name music.expected; it is
                 // written again as music.tarqa so that the output name can be derived from it.
                 write_file(dir + "/music.tarqa", music_expected());
             },
             {"decode", "--plugin-output", "--raw", "music.tarqa"},
             0,
             "music.tarqa -> music.raw: 22080 frames",
             [](const std::string &dir, const run_result &) {
                 run_options o;
                 o.args = {"decode", "-q", "--raw", "music.tarqa", "-o", "exact.raw"};
                 // The ordinary decode stops at the length in the header. It is the reference
                 // here, so the rest of the check makes sense only if it succeeded.
                 ASSERT_EQ(0, run_tarqa(dir, o).status);
                 const bytes exact = read_file(dir + "/exact.raw");
                 const bytes whole = read_file(dir + "/music.raw");
                 ASSERT_EQ(22050u * 4, exact.size());
                 // 22050 frames do not fill a whole number of blocks: 23 blocks of 960 make 22080,
                 // 30 frames more than the header states.
                 ASSERT_EQ(22080u * 4, whole.size());
                 // The same frames, and the rest of the last block behind them.
                 EXPECT_EQ(exact, bytes(whole.begin(), whole.begin() + 22050 * 4));
             }},
            {"plugin_output_slice",
             [](const std::string &dir, run_options &) {
                 // The slice runs from 22000 to 22070. Its end lies past the 22050 frames in the
                 // header but before the 22080 that the blocks hold, so all 70 frames must come
                 // out.
                 write_file(dir + "/music.tarqa", music_expected());
             },
             {"decode", "--plugin-output", "--raw", "music.tarqa", "--skip", "22000", "--until",
              "22070", "-o", "slice.raw"},
             0,
             "",
             [](const std::string &dir, const run_result &) {
                 // --skip and --until count the plug-in's frames, past the
                 // header's length too.
                 EXPECT_EQ(70u * 4, read_file(dir + "/slice.raw").size());
             }},
            {"plugin_output_wav_on_a_pipe",
             [](const std::string &dir, run_options &o) {
                 write_file(dir + "/music.tarqa", music_expected());
                 o.stdout_to = output_to::pipe;
             },
             {"decode", "--plugin-output", "music.tarqa", "-o", "-"},
             0,
             "",
             [](const std::string &, const run_result &r) {
                 const bytes out(r.out.begin(), r.out.end());
                 // On a pipe the header cannot be corrected afterwards, so it has to be right from
                 // the start: 22080 * 4 = 88320 bytes, the length of the whole blocks and not the
                 // length in the container header.
                 ASSERT_EQ(44 + 22080u * 4, out.size());
                 EXPECT_EQ(22080u * 4, u32_at(out, 40));
             }},
            {"plugin_without_plugin_output",
             no_setup,
             {"decode", "--plugin", "tarqawin.uxa", "good.tarqa"},
             2,
             "--plugin names the module --plugin-output decodes through",
             [](const std::string &dir, const run_result &) {
                 // Naming a module without --plugin-output is refused as bad usage, before an
                 // output is created.
                 EXPECT_FALSE(exists(dir + "/good.wav"));
             }},
            {"plugin_output_missing_module",
             no_setup,
             {"decode", "--plugin-output", "--plugin", "no-such.uxa", "good.tarqa"},
             2,
             "cannot load .*no-such\\.uxa",
             [](const std::string &dir, const run_result &) {
                 EXPECT_FALSE(exists(dir + "/good.wav"));
             }},
            // Damaged input on standard input: the same losses, exit 3.
            {"cut_input_on_stdin",
             [](const std::string &, run_options &o) {
                 // The input cannot be sought and neither can the output. With --raw there is no
                 // header, so the bytes that arrive are exactly the 7680 decoded frames at 4 bytes
                 // each.
                 o.stdin_file = "cut.tarqa";
                 o.stdout_to = output_to::pipe;
             },
             {"decode", "-", "-o", "-", "--raw"},
             3,
             "standard input: damaged: lost at block [0-9]+, byte offset [0-9]+",
             [](const std::string &, const run_result &r) { EXPECT_EQ(7680u * 4, r.out.size()); }},
            // Refused before anything is written.
            {"wav_past_4_gib",
             no_setup,
             {"decode", "huge.tarqa"},
             1,
             "huge.tarqa: a WAV of 4294967295 frames .* would pass the 4 GiB",
             [](const std::string &dir, const run_result &) {
                 // At 4 bytes per frame the announced length is close to 16 GiB, more than the
                 // 32-bit size fields of a WAV can state. The refusal rests on the header's claim,
                 // although the blocks hold only 11520 frames.
                 EXPECT_FALSE(exists(dir + "/huge.wav"));
                 EXPECT_TRUE(temporary_files(dir).empty());
             }},
            {"header_field_refused",
             no_setup,
             {"decode", "nine.tarqa"},
             1,
             "nine.tarqa: header refused: channels: 9, at most 8",
             [](const std::string &dir, const run_result &) {
                 EXPECT_FALSE(exists(dir + "/nine.wav"));
             }},
            {"raw_against_wav_name",
             no_setup,
             {"decode", "--raw", "good.tarqa", "-o", "y.wav"},
             2,
             "--raw writes raw PCM, but y.wav names a WAV file",
             [](const std::string &dir, const run_result &) {
                 EXPECT_FALSE(exists(dir + "/y.wav"));
             }},
            // Several inputs, a folder, parallel jobs, formats.
            {"folder_and_jobs",
             [](const std::string &dir, run_options &) { mkdir((dir + "/out").c_str(), 0777); },
             {"decode", "-j", "3", "-q", "good.tarqa", "mono.tarqa", "six.tarqa", "-d", "out"},
             0,
             "",
             [](const std::string &dir, const run_result &r) {
                 // Three inputs of different shapes decoded at once must not mix: each output is
                 // checked against its own channels, rate and length. The empty stderr belongs to
                 // -q.
                 EXPECT_EQ("", r.err);
                 expect_wav(dir + "/out/good.wav", good_shape, good_frames);
                 expect_wav(dir + "/out/mono.wav", {1, 8000, sample_format::int16}, mono_frames);
                 expect_wav(dir + "/out/six.wav", {6, 8000, sample_format::int16}, six_frames);
             }},
            {"float_samples",
             no_setup,
             {"decode", "--float", "six.tarqa"},
             0,
             "six.tarqa -> six.wav",
             [](const std::string &dir, const run_result &) {
                 // Float samples take 4 bytes instead of 2, so a frame of six channels has 24
                 // bytes. The frame count must stay the same.
                 expect_wav(dir + "/six.wav", {6, 8000, sample_format::float32}, six_frames);
             }},
            {"quiet",
             no_setup,
             {"decode", "-q", "good.tarqa"},
             0,
             "",
             [](const std::string &, const run_result &r) { EXPECT_EQ("", r.err); }},
            {"no_progress_off_a_terminal",
             no_setup,
             {"decode", "good.tarqa"},
             0,
             "",
             [](const std::string &, const run_result &r) {
                 // Standard error is a file in these runs, so the percentage that a terminal would
                 // show must be absent.
                 EXPECT_EQ(std::string::npos, r.err.find('%')) << r.err;
             }},
            {"pipes_both_ways",
             [](const std::string &, run_options &o) {
                 o.stdin_file = "good.tarqa";
                 o.stdout_to = output_to::pipe;
             },
             {"decode", "-", "-o", "-"},
             0,
             "standard input -> standard output",
             [](const std::string &dir, const run_result &r) {
                 // A second run writes the same stream to a regular file. Both must agree byte for
                 // byte, header included, which shows that an intact input needs no correction of
                 // the header afterwards.
                 run_options file;
                 file.args = {"decode", "-q", "good.tarqa"};
                 ASSERT_EQ(0, run_tarqa(dir, file).status);
                 EXPECT_EQ(read_text(dir + "/good.wav"), r.out);
             }},
            {"output_mode_follows_umask",
             [](const std::string &, run_options &o) { o.umask_value = 027; },
             {"decode", "good.tarqa"},
             0,
             "",
             [](const std::string &dir, const run_result &) {
                 struct stat st;
                 ASSERT_EQ(0, stat((dir + "/good.wav").c_str(), &st));
                 // A new file asks for mode 0666, and the umask 027 takes away group write and all
                 // rights of others: 0640. An output that kept the 0600 of a private temporary
                 // file would fail here.
                 EXPECT_EQ(0640u, st.st_mode & 0777);
             }},
            // tarqa encode: the same rules for outputs, and refusals of what a
            // container cannot hold, named before anything is written.
            {"encode_own_input_by_hard_link",
             [](const std::string &dir, run_options &) {
                 // The link gives the WAV input a name that looks like a proper container output,
                 // so neither the name nor its extension gives the clash away.
                 ASSERT_EQ(0, link((dir + "/music.wav").c_str(), (dir + "/alias.tarqa").c_str()));
             },
             {"encode", "-f", "music.wav", "-o", "alias.tarqa"},
             1,
             "alias.tarqa is an input",
             [](const std::string &dir, const run_result &) {
                 // Both names must still lead to the same content, and entry 1 of the encode
                 // inputs, music.wav, tells that the content is the original. The first check
                 // alone would also pass if both had been overwritten through the link.
                 EXPECT_EQ(read_file(dir + "/alias.tarqa"), read_file(dir + "/music.wav"));
                 EXPECT_EQ(encode_inputs()[1].data, read_file(dir + "/music.wav"));
             }},
            {"encode_own_input_on_stdin",
             [](const std::string &, run_options &o) { o.stdin_file = "music.wav"; },
             {"encode", "-f", "-", "-o", "music.wav"},
             1,
             "music.wav is an input",
             [](const std::string &dir, const run_result &) {
                 EXPECT_EQ(encode_inputs()[1].data, read_file(dir + "/music.wav"));
             }},
            {"encode_existing_output_kept",
             [](const std::string &dir, run_options &) {
                 write_text(dir + "/music.tarqa", "keep");
             },
             {"encode", "music.wav"},
             1,
             "music.tarqa exists; -f writes over it",
             [](const std::string &dir, const run_result &) {
                 EXPECT_EQ("keep", read_text(dir + "/music.tarqa"));
             }},
            {"encode_existing_output_forced",
             [](const std::string &dir, run_options &) {
                 write_text(dir + "/music.tarqa", "keep");
             },
             {"encode", "-f", "music.wav"},
             0,
             "music.wav -> music.tarqa: 22050 frames \\(1\\.000 s\\)",
             [](const std::string &dir, const run_result &) {
                 // The command has to produce the same bytes as the encoder core called directly
                 // at its default quality, so reading the WAV and writing the container may add or
                 // change nothing.
                 EXPECT_EQ(music_expected(), read_file(dir + "/music.tarqa"));
             }},
            {"encode_two_inputs_one_output",
             [](const std::string &dir, run_options &) {
                 // With -d . the outputs of both inputs become ./music.tarqa, although one input
                 // lies in a subfolder.
                 mkdir((dir + "/sub").c_str(), 0777);
                 write_file(dir + "/sub/music.wav", encode_inputs()[1].data);
             },
             {"encode", "music.wav", "sub/music.wav", "-d", "."},
             2,
             "music.wav and sub/music.wav would both be written to \\./music.tarqa",
             [](const std::string &dir, const run_result &) {
                 EXPECT_FALSE(exists(dir + "/music.tarqa"));
             }},
            {"encode_file_size_limit",
             [](const std::string &, run_options &o) { o.file_size_limit = 4096; },
             {"encode", "music.wav"},
             1,
             "cannot write music.tarqa: File too large",
             [](const std::string &dir, const run_result &) {
                 EXPECT_FALSE(exists(dir + "/music.tarqa"));
             }},
            {"encode_full_device",
             no_setup,
             {"encode", "music.wav", "-o", "/dev/full"},
             1,
             "cannot write /dev/full: No space left on device",
             no_check},
            {"encode_closed_pipe",
             [](const std::string &, run_options &o) { o.stdout_to = output_to::closed_pipe; },
             {"encode", "music.wav", "-o", "-"},
             1,
             "cannot write standard output: Broken pipe",
             no_check},
            {"encode_to_a_pipe",
             [](const std::string &, run_options &o) { o.stdout_to = output_to::pipe; },
             {"encode", "-q", "music.wav", "-o", "-"},
             0,
             "",
             [](const std::string &, const run_result &r) {
                 // The whole container must arrive in order on an output that cannot be rewound.
                 // Its header has to be complete before the first byte is sent.
                 EXPECT_EQ(music_expected(), bytes(r.out.begin(), r.out.end()));
             }},
            // Standard output on a file that already holds something: the head is
            // reserved and written where this command's output starts; appending,
            // the blocks wait in a temporary file instead.
            {"encode_stdout_file_after_other_output",
             [](const std::string &, run_options &o) { o.stdout_prefix = "before"; },
             {"encode", "-q", "music.wav", "-o", "-"},
             0,
             "",
             [](const std::string &, const run_result &r) {
                 // The container follows the six bytes directly. The comparison covers the full
                 // text, so a header written at offset 0 or a gap between the two would fail.
                 const bytes expected = music_expected();
                 EXPECT_EQ("before" + std::string(expected.begin(), expected.end()), r.out);
             }},
            {"encode_stdout_file_appended",
             [](const std::string &, run_options &o) {
                 o.stdout_prefix = "before";
                 o.stdout_append = true;
             },
             {"encode", "-q", "music.wav", "-o", "-"},
             0,
             "",
             [](const std::string &, const run_result &r) {
                 // When appending, nothing already written can be changed, yet the result must
                 // equal the one from the plain redirection.
                 const bytes expected = music_expected();
                 EXPECT_EQ("before" + std::string(expected.begin(), expected.end()), r.out);
             }},
            {"encode_rate_in_file_refused",
             no_setup,
             {"encode", "wide.wav"},
             1,
             "wide.wav: refused: sample rate 96000 Hz; a container holds at most 65535 Hz",
             [](const std::string &dir, const run_result &) {
                 // The container keeps the sample rate in 16 bits, so 96000 cannot be stored.
                 // Wrapped to 16 bits it would read 30464 and play at the wrong speed, which is
                 // why it must be refused.
                 EXPECT_FALSE(exists(dir + "/wide.tarqa"));
             }},
            {"encode_channels_in_file_refused",
             no_setup,
             {"encode", "ninech.wav"},
             1,
             "ninech.wav: refused: 9 channels; a container holds at most 8",
             [](const std::string &dir, const run_result &) {
                 EXPECT_FALSE(exists(dir + "/ninech.tarqa"));
             }},
            {"encode_empty_input",
             no_setup,
             {"encode", "empty.wav"},
             1,
             "empty.wav: refused: no samples to encode",
             [](const std::string &dir, const run_result &) {
                 EXPECT_FALSE(exists(dir + "/empty.tarqa"));
             }},
            {"encode_empty_stdin",
             no_setup,
             {"encode", "--raw", "--rate", "8000", "--channels", "1", "-", "-o", "x.tarqa"},
             1,
             "standard input: refused: no samples to encode",
             [](const std::string &dir, const run_result &) {
                 // No stdin_file is set, so the command reads /dev/null. Raw PCM has no header
                 // that could state a length, and the lack of samples shows only when the input
                 // ends.
                 EXPECT_FALSE(exists(dir + "/x.tarqa"));
             }},
            {"encode_not_audio",
             no_setup,
             {"encode", "good.tarqa", "-o", "x.tarqa"},
             1,
             "cannot read good.tarqa: ",
             [](const std::string &dir, const run_result &) {
                 EXPECT_FALSE(exists(dir + "/x.tarqa"));
             }},
            {"encode_missing_input",
             no_setup,
             {"encode", "nothing.wav"},
             1,
             "cannot read nothing.wav: ",
             no_check},
            {"encode_out_of_reach",
             no_setup,
             {"encode", "--bitrate", "320", "tone.wav"},
             0,
             "tone.wav: even the highest quality needs only [0-9.]+ kbit/s, less than the 320 "
             "kbit/s asked "
             "for; written at the highest quality",
             [](const std::string &dir, const run_result &) {
                 // Written at quality 10: the same bytes as asking for it.
                 run_options o;
                 // At 320 kbit/s the quiet tone cannot use up the rate asked for. The result is
                 // compared with a run at quality 10, written under another name so that both
                 // files are there.
                 o.args = {"encode", "-q", "--quality", "10", "tone.wav", "-o", "q10.tarqa"};
                 ASSERT_EQ(0, run_tarqa(dir, o).status);
                 EXPECT_EQ(read_file(dir + "/q10.tarqa"), read_file(dir + "/tone.tarqa"));
             }},
            {"encode_within_reach_says_nothing",
             no_setup,
             {"encode", "-q", "--bitrate", "32", "tone.wav"},
             0,
             "",
             [](const std::string &, const run_result &r) { EXPECT_EQ("", r.err); }},
            {"encode_folder_and_jobs",
             [](const std::string &dir, run_options &) { mkdir((dir + "/out").c_str(), 0777); },
             {"encode", "-q", "-j", "2", "music.wav", "tone.wav", "-d", "out"},
             0,
             "",
             [](const std::string &dir, const run_result &r) {
                 // Two jobs share the work. The music is compared in full, while the tone is only
                 // checked for existence.
                 EXPECT_EQ("", r.err);
                 EXPECT_EQ(music_expected(), read_file(dir + "/out/music.tarqa"));
                 EXPECT_TRUE(exists(dir + "/out/tone.tarqa"));
             }},
            {"encode_one_refused_others_written",
             no_setup,
             {"encode", "-q", "wide.wav", "music.wav"},
             1,
             "wide.wav: refused",
             [](const std::string &dir, const run_result &) {
                 // A refused input does not stop the inputs after it. The status is still 1, so a
                 // script notices the failure although one output was written.
                 EXPECT_FALSE(exists(dir + "/wide.tarqa"));
                 EXPECT_EQ(music_expected(), read_file(dir + "/music.tarqa"));
             }},
            {"encode_no_progress_off_a_terminal",
             no_setup,
             {"encode", "music.wav"},
             0,
             "",
             [](const std::string &, const run_result &r) {
                 EXPECT_EQ(std::string::npos, r.err.find('%')) << r.err;
             }},
            {"encode_bitrate_range",
             no_setup,
             {"encode", "--bitrate", "0", "music.wav"},
             2,
             "--bitrate",
             no_check},
            // Bad usage.
            {"no_input", no_setup, {"decode"}, 2, "IN is required", no_check},
            {"output_for_two_inputs",
             no_setup,
             {"decode", "good.tarqa", "mono.tarqa", "-o", "x.wav"},
             2,
             "-o names the output of one input",
             no_check},
            {"bad_position",
             no_setup,
             {"decode", "good.tarqa", "--skip", "1:75"},
             2,
             "--skip: '1:75' is not a time",
             no_check},
            {"until_before_skip",
             no_setup,
             {"decode", "good.tarqa", "--skip", "200", "--until", "100"},
             2,
             "--until must come after --skip",
             no_check},
            {"skip_past_the_end",
             no_setup,
             {"decode", "good.tarqa", "--skip", "0:01"},
             2,
             "is past the end \\(11520 frames\\)",
             [](const std::string &dir, const run_result &) {
                 // 0:01 is one second, which is frame 22050 at this rate and beyond the 11520
                 // frames of the stream.
                 EXPECT_FALSE(exists(dir + "/good.wav"));
             }},
            {"jobs_zero", no_setup, {"decode", "good.tarqa", "-j", "0"}, 2, "-j", no_check},
            {"two_views",
             no_setup,
             {"info", "good.tarqa", "--json", "-r"},
             2,
             "excludes",
             no_check},
            {"unknown_option", no_setup, {"info", "good.tarqa", "--frob"}, 2, "--frob", no_check},
            // Help and version.
            {"help",
             no_setup,
             {"--help"},
             0,
             "",
             [](
                 const std::string &,
                 const run_result
                     &r) { EXPECT_NE(std::string::npos, r.out.find("decode IN...")) << r.out; }},
            {"decode_help",
             no_setup,
             {"decode", "--help"},
             0,
             "",
             [](const std::string &, const run_result &r) {
                 EXPECT_NE(std::string::npos, r.out.find("--skip")) << r.out;
                 EXPECT_NE(std::string::npos, r.out.find("rounded to the nearest frame")) << r.out;
             }},
            {"info_help",
             no_setup,
             {"info", "--help"},
             0,
             "",
             [](const std::string &, const run_result &r) {
                 EXPECT_NE(std::string::npos, r.out.find("--json"));
             }},
            {"codec_help",
             no_setup,
             {"codec", "--help"},
             0,
             "",
             [](const std::string &, const run_result &r) {
                 EXPECT_NE(std::string::npos, r.out.find("--plugin"));
             }},
            {"version",
             no_setup,
             {"--version"},
             0,
             "",
             [](const std::string &, const run_result &r) {
                 EXPECT_TRUE(
                     std::regex_search(r.out, std::regex("^tarqa [0-9]+\\.[0-9]+\\.[0-9]+")))
                     << r.out;
             }},
            // info: one value for scripts, refusals naming the field.
            {"info_values",
             no_setup,
             {"info", "-r", "good.tarqa", "six.tarqa"},
             0,
             "",
             [](const std::string &dir, const run_result &r) {
                 // With several inputs there is one value per line, in the order of the arguments
                 // and without file names, so that a script can read them directly.
                 EXPECT_EQ("22050\n8000\n", r.out);
                 run_options o;
                 o.args = {"info", "-c", "six.tarqa"};
                 EXPECT_EQ("6\n", run_tarqa(dir, o).out);
                 o.args = {"info", "-s", "good.tarqa"};
                 EXPECT_EQ("11520\n", run_tarqa(dir, o).out);
                 o.args = {"info", "-d", "good.tarqa"};
                 // 11520 / 22050 = 0.52245 s, printed with three decimals.
                 EXPECT_EQ("0.522\n", run_tarqa(dir, o).out);
             }},
            {"info_refuses_a_field",
             no_setup,
             {"info", "norate.tarqa"},
             1,
             "norate.tarqa: header refused: sample rate: 0",
             no_check},
            {"info_json",
             no_setup,
             {"info", "--json", "good.tarqa"},
             0,
             "",
             [](const std::string &, const run_result &r) {
                 // For a single input the output is one JSON object. Parsing throws on text around
                 // it, so stray output also fails the case.
                 const nlohmann::json j = nlohmann::json::parse(r.out);
                 EXPECT_EQ("good.tarqa", j["file"]);
                 EXPECT_EQ(2, j["channels"]);
                 EXPECT_EQ(22050, j["sample_rate"]);
                 EXPECT_EQ(11520, j["samples"]);
                 EXPECT_DOUBLE_EQ(11520.0 / 22050, j["duration"].get<double>());
                 EXPECT_EQ(12, j["blocks"]);
                 EXPECT_EQ(true, j["framing_intact"]);
                 EXPECT_EQ(2, j["stream_properties"]["Output channels"]);
                 EXPECT_EQ(22050, j["stream_properties"]["Output sample rate"]);
             }},
            {"info_json_several",
             no_setup,
             {"info", "--json", "cut.tarqa", "mono.tarqa"},
             0,
             "",
             [](const std::string &, const run_result &r) {
                 const nlohmann::json j = nlohmann::json::parse(r.out);
                 // With several inputs the objects come in an array, in argument order. The
                 // damaged framing of cut.tarqa is reported as data, and the command still ends
                 // with status 0.
                 ASSERT_TRUE(j.is_array());
                 ASSERT_EQ(2u, j.size());
                 EXPECT_EQ(false, j[0]["framing_intact"]);
                 EXPECT_TRUE(j[0]["framing_broken_at"].is_number());
                 EXPECT_EQ(1, j[1]["channels"]);
             }},
};

// Carries no state of its own; it only passes one row of the table to each test.
class Command : public testing::TestWithParam<command_case> {};

// Takes a row through its steps: fill a new folder, prepare, run, compare status and stderr, then
// run the row's own check. The comparisons are EXPECTs, so one failing case reports all that is
// wrong with it.
TEST_P(Command, Case) {
    const command_case &c = GetParam();
    const std::string dir = fresh_folder(c.name);
    run_options o;
    o.args = c.args;
    // The arguments are in place before this call, so a setup that assigned to them would replace
    // those of the row. A failed ASSERT inside it returns from the setup only.
    c.setup(dir, o);
    const run_result r = run_tarqa(dir, o);
    EXPECT_EQ(c.exit_status, r.status) << r.err;
    EXPECT_TRUE(std::regex_search(r.err, std::regex(c.stderr_pattern))) << r.err;
    // Checked for each row, whether the command succeeded or failed, and before the row's check,
    // which may run the command again in the same folder.
    EXPECT_TRUE(temporary_files(dir).empty());
    c.check(dir, r);
}

// Without the name function the tests would be numbered, and a failure would not tell which row it
// came from.
INSTANTIATE_TEST_SUITE_P(Table, Command, testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

// --skip and --until cut exactly the frames of a full decode.
TEST(CommandSlices, AgreeWithTheFullDecode) {
    const std::string dir = fresh_folder("slices");
    run_options o;
    o.args = {"decode", "-q", "--raw", "good.tarqa"};
    ASSERT_EQ(0, run_tarqa(dir, o).status);
    const bytes full = read_file(dir + "/good.raw");
    // The full decode is what the slices are cut from. Its size must be right before the loop
    // below takes ranges out of it.
    ASSERT_EQ(good_frames * 4, full.size());
    // Each row gives the options and the frame range they must select. At 22050 Hz, 0.1 s is frame
    // 2205 and 0.2 s is frame 4410. An end beyond the stream, 99999, stops at 11520, and a null
    // pointer leaves the option out.
    struct slice {
        const char *skip, *until;
        uint64_t first, end;
    } slices[] = {
        {"1000", "5000", 1000, 5000},
        {"0:00.1", "0:00.2", 2205, 4410},
        {"0", "1", 0, 1},
        {"11519", nullptr, 11519, good_frames},
        {nullptr, "0:00.0000227", 0, 1},  // 0.50 frames
                                          // rounds up to 1
        {"960", "99999", 960, good_frames},
    };
    // From the file (--skip seeks) and from standard input (--skip decodes
    // and drops).
    for (const char *input : {"good.tarqa", "-"}) {
        for (const slice &s : slices) {
            // The output name is the same for each slice, so -f is needed from the second one on.
            o.args = {"decode", "-q", "-f", "--raw", input, "-o", "slice.raw"};
            // The comparison is made on std::string, since comparing the two pointers would not
            // compare the text. An empty name gives the command /dev/null on standard input.
            o.stdin_file = input == std::string("-") ? "good.tarqa" : "";
            if (s.skip) o.args.insert(o.args.end(), {"--skip", s.skip});
            if (s.until) o.args.insert(o.args.end(), {"--until", s.until});
            const run_result r = run_tarqa(dir, o);
            ASSERT_EQ(0, r.status) << r.err;
            // Frames become byte offsets by a factor of 4, two channels of two bytes: the slice
            // 1000 to 5000 is bytes 4000 to 20000 of the full decode.
            EXPECT_EQ(bytes(full.begin() + std::ptrdiff_t(s.first * 4),
                            full.begin() + std::ptrdiff_t(s.end * 4)),
                      read_file(dir + "/slice.raw"))
                << input << " " << (s.skip ? s.skip : "-") << " " << (s.until ? s.until : "-");
        }
    }
    o.stdin_file.clear();
    // A WAV of a slice announces the slice's length.
    o.args = {"decode", "-q", "good.tarqa", "--skip", "100", "--until", "300", "-o", "slice.wav"};
    ASSERT_EQ(0, run_tarqa(dir, o).status);
    expect_wav(dir + "/slice.wav", good_shape, 200);
}

// SIGINT to a decode that is writing: the temporary file goes, the target
// stays as it was, and the command ends by the signal.
TEST(CommandInterrupt, LeavesNoTemporaryFileAndTheTargetUntouched) {
    const std::string dir = fresh_folder("interrupt");
    // The stream has to be long enough for the decode to be still running when the signal arrives;
    // the assertion on writing below tells when it was not.
    write_file(dir + "/long.tarqa", long_cli_input(6000));
    write_text(dir + "/long.wav", "keep");
    // The rounds share one folder. Each has to leave long.wav with its old text, or the next one
    // starts from a wrong state.
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        run_options o;
        o.args = {"decode", "-f", "-q", "long.tarqa"};
        int read_end = -1;
        const pid_t pid = start_tarqa(dir, o, read_end);
        ASSERT_GT(pid, 0);
        // Wait until the temporary file exists and is being written.
        bool writing = false;
        // Polls until the temporary file has grown, pausing 200 microseconds between looks. The
        // bound of 20000 rounds, at least 4 seconds of waiting, keeps the test from hanging when
        // the file never appears.
        for (int i = 0; i < 20000 && !writing; ++i) {
            for (const std::string &name : temporary_files(dir)) {
                struct stat st;
                // The file may vanish between listing and stat, so a failing stat counts as not
                // yet. More than 65536 bytes means that samples are being written and not merely
                // the header.
                if (stat((dir + "/" + name).c_str(), &st) == 0 && st.st_size > 65536)
                    writing = true;
            }
            if (!writing) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // The signal is sent and the process reaped even if writing was never seen, so the
        // assertion that follows cannot leave a running process behind.
        kill(pid, signal_number);
        const run_result r = finish_tarqa(dir, pid, read_end, o);
        ASSERT_TRUE(writing) << "the decode ended before it could be interrupted: " << r.err;
        // The command may clean up, but must then die by the same signal. An ordinary exit would
        // leave r.signal at 0, and a calling shell could not tell that the run was interrupted.
        EXPECT_EQ(signal_number, r.signal) << r.status << " " << r.err;
        EXPECT_TRUE(temporary_files(dir).empty());
        EXPECT_EQ("keep", read_text(dir + "/long.wav"));
    }
}

// The same for an encode: its temporary output goes, and so do the blocks
// it holds in a temporary file when the input's length is not known.
TEST(CommandInterrupt, EncodeLeavesNoTemporaryFile) {
    const std::string dir = fresh_folder("encode_interrupt");
    // 60 s of stereo noise at 44100 Hz, raw.
    bytes noise(size_t(60) * 44100 * 4);
    // A fixed start value gives the same noise in each run. The multiplication wraps at 32 bits,
    // as intended for this kind of generator, and the top byte is used because its low bits repeat
    // after short periods.
    uint32_t state = 12345;
    for (uint8_t &b : noise) {
        state = state * 1664525u + 1013904223u;
        b = uint8_t(state >> 24);
    }
    write_file(dir + "/long.pcm", noise);
    write_text(dir + "/long.tarqa", "keep");
    for (int signal_number : {SIGINT, SIGTERM}) {
        run_options o;
        // Raw PCM says nothing about itself, so rate and channels must be given. The file has 60 *
        // 44100 * 4 = 10584000 bytes, enough work to be interrupted.
        o.args = {"encode", "-f", "-q", "--raw", "--rate", "44100", "--channels", "2", "long.pcm"};
        int read_end = -1;
        const pid_t pid = start_tarqa(dir, o, read_end);
        ASSERT_GT(pid, 0);
        bool writing = false;
        for (int i = 0; i < 20000 && !writing; ++i) {
            for (const std::string &name : temporary_files(dir)) {
                struct stat st;
                // As for the decode, the size shows that encoded data is already being written
                // when the signal is sent.
                if (stat((dir + "/" + name).c_str(), &st) == 0 && st.st_size > 65536)
                    writing = true;
            }
            if (!writing) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        kill(pid, signal_number);
        const run_result r = finish_tarqa(dir, pid, read_end, o);
        ASSERT_TRUE(writing) << "the encode ended before it could be interrupted: " << r.err;
        EXPECT_EQ(signal_number, r.signal) << r.status << " " << r.err;
        EXPECT_TRUE(temporary_files(dir).empty());
        EXPECT_EQ("keep", read_text(dir + "/long.tarqa"));
    }
}

// A FIFO is written directly: no temporary file beside it, nothing renamed
// over it, and what comes out of it is the WAV a regular file gets.
TEST(CommandFifo, IsWrittenDirectly) {
    const std::string dir = fresh_folder("fifo");
    ASSERT_EQ(0, mkfifo((dir + "/out.wav").c_str(), 0666));
    std::string received;
    // Opening a FIFO waits until the other side is opened too. The reader needs a thread of its
    // own, started before the command, because run_tarqa returns only when the command has ended.
    std::thread reader([&] {
        std::ifstream in(dir + "/out.wav", std::ios::binary);
        received.assign(std::istreambuf_iterator<char>(in), {});
    });
    run_options o;
    o.args = {"decode", "-q", "good.tarqa", "-o", "out.wav"};
    const run_result r = run_tarqa(dir, o);
    // The thread ends when the writer closes the FIFO. Joining it must come before received is
    // read, since until then the thread may still be filling it.
    reader.join();
    EXPECT_EQ(0, r.status) << r.err;
    struct stat st;
    // lstat looks at the name itself. Had the command renamed a finished file over it, as it may
    // for a regular output, the type would have changed.
    ASSERT_EQ(0, lstat((dir + "/out.wav").c_str(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    o.args = {"decode", "-q", "good.tarqa"};
    ASSERT_EQ(0, run_tarqa(dir, o).status);
    EXPECT_EQ(read_text(dir + "/good.wav"), received);
    EXPECT_TRUE(temporary_files(dir).empty());
}

// Without the plug-in module beside it, info still shows what the container
// says and names what is missing; an explicit --plugin that cannot load is
// bad usage.
TEST(CommandWithoutPlugin, InfoShowsTheHeader) {
    const std::string dir = fresh_folder("no_plugin");
    const std::string bin = std::string(TARQA_BINARY);
    const std::string from = bin.substr(0, bin.find_last_of('/'));
    // The binary and the library libktr32.so are copied into a folder of their own, so that a
    // plug-in module lying beside the original binary is not beside the copy.
    mkdir((dir + "/alone").c_str(), 0777);
    ASSERT_EQ(0, std::system(
                     ("cp '" + bin + "' '" + from + "/libktr32.so' '" + dir + "/alone/'").c_str()));
    run_options o;
    o.binary = dir + "/alone/tarqa";
    o.args = {"info", "good.tarqa"};
    run_result r = run_tarqa(dir, o);
    // Without a module named by the user, its absence costs only the stream properties: the status
    // stays 0, the header data is printed and the reason goes to stderr.
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nBlocks +: 12\n"))) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("Input bit rate")) << r.out;
    EXPECT_NE(std::string::npos, r.err.find("no stream properties: ")) << r.err;
    // The path names a module in the new folder, where none was copied. Having been asked for
    // explicitly, it turns the same absence into status 2.
    o.args = {"info", "--plugin", "alone/tarqawin.uxa", "good.tarqa"};
    r = run_tarqa(dir, o);
    EXPECT_EQ(2, r.status) << r.err;
}

// decode and verify go through the library and need no module; only
// --plugin-output does.
TEST(CommandWithoutPlugin, DecodeAndVerify) {
    const std::string dir = fresh_folder("no_plugin_decode");
    const std::string bin = std::string(TARQA_BINARY);
    const std::string from = bin.substr(0, bin.find_last_of('/'));
    mkdir((dir + "/alone").c_str(), 0777);
    ASSERT_EQ(0, std::system(
                     ("cp '" + bin + "' '" + from + "/libktr32.so' '" + dir + "/alone/'").c_str()));
    run_options with;
    // The reference is made by the command in its usual place, under its own output name, so that
    // both results can be compared afterwards.
    with.args = {"decode", "-q", "--raw", "good.tarqa", "-o", "with.raw"};
    ASSERT_EQ(0, run_tarqa(dir, with).status);
    run_options o;
    o.binary = dir + "/alone/tarqa";
    o.args = {"decode", "-q", "--raw", "good.tarqa", "-o", "alone.raw"};
    run_result r = run_tarqa(dir, o);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.err);
    EXPECT_EQ(read_file(dir + "/with.raw"), read_file(dir + "/alone.raw"));
    o.args = {"verify", "good.tarqa", "cut.tarqa"};
    r = run_tarqa(dir, o);
    EXPECT_EQ(3, r.status) << r.err;
    // A position of 0 means that the output starts with this text; the block number behind it is
    // left open.
    EXPECT_EQ(0u, r.out.find("good.tarqa: ok\ncut.tarqa: damaged at block ")) << r.out;
    o.args = {"decode", "--plugin-output", "good.tarqa", "-o", "p.wav"};
    r = run_tarqa(dir, o);
    EXPECT_EQ(2, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("cannot load")) << r.err;
    // The module is needed before anything is written, so the failure must leave no output file.
    EXPECT_FALSE(exists(dir + "/p.wav"));
}

// Progress goes to stderr when it is a terminal, and only then.
TEST(CommandProgress, OnATerminal) {
    const std::string dir = fresh_folder("progress");
    int controller = -1;
    // forkpty starts a child whose three standard streams are a new terminal, and the parent reads
    // from controller what the child prints there.
    const pid_t pid = forkpty(&controller, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        // Standard output is moved to a file, so that what arrives at the terminal is standard
        // error alone and progress sent to the wrong stream would be missed by the check.
        const int out = open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        execl(TARQA_BINARY, TARQA_BINARY, "decode", "good.tarqa", static_cast<char *>(nullptr));
        _exit(127);
    }
    std::string seen;
    char chunk[4096];
    // Reading goes on until the child has closed its side. Linux reports this on a terminal as an
    // error and not as end of file, and the condition ends the loop for both.
    for (ssize_t n; (n = read(controller, chunk, sizeof chunk)) > 0;) seen.append(chunk, size_t(n));
    close(controller);
    int raw = 0;
    // The wait comes after the reading, so the child cannot be stuck on a full terminal buffer
    // while the parent waits for it.
    waitpid(pid, &raw, 0);
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << seen;
    EXPECT_NE(std::string::npos, seen.find("good.tarqa: 100%")) << seen;
    // And not with -q.
    const pid_t quiet = forkpty(&controller, nullptr, nullptr, nullptr);
    ASSERT_GE(quiet, 0);
    if (quiet == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        // The first run left good.wav behind, hence -f. Standard output stays on the terminal this
        // time, so -q has to keep both streams silent.
        execl(TARQA_BINARY, TARQA_BINARY, "decode", "-q", "-f", "good.tarqa",
              static_cast<char *>(nullptr));
        _exit(127);
    }
    seen.clear();
    for (ssize_t n; (n = read(controller, chunk, sizeof chunk)) > 0;) seen.append(chunk, size_t(n));
    close(controller);
    waitpid(quiet, &raw, 0);
    EXPECT_EQ("", seen);
}

// An encode shows its progress on a terminal too: a percentage when the
// input's length is known, seconds read when it is not.
TEST(CommandProgress, EncodeOnATerminal) {
    const std::string dir = fresh_folder("encode_progress");
    // The commands go through a shell because the second needs a pipeline. There cat feeds a pipe,
    // whose length the encoder cannot know, so seconds are expected in place of a percentage.
    struct row {
        const char *command;
        const char *expected;
    } rows[] = {
        {"exec '" TARQA_BINARY "' encode -f music.wav", "music.wav: 100%"},
        {"cat music.pcm | exec '" TARQA_BINARY
         "' encode -f --raw --rate 22050 --channels 2 - -o x.tarqa",
         "standard input: 0 s"},
    };
    for (const row &r : rows) {
        int controller = -1;
        const pid_t pid = forkpty(&controller, nullptr, nullptr, nullptr);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(126);
            // The shell inherits the terminal as its standard error and passes it on to the
            // encoder, so the encoder's progress reaches the controller in both rows.
            execl("/bin/sh", "sh", "-c", r.command, static_cast<char *>(nullptr));
            _exit(127);
        }
        std::string seen;
        char chunk[4096];
        for (ssize_t n; (n = read(controller, chunk, sizeof chunk)) > 0;)
            seen.append(chunk, size_t(n));
        close(controller);
        int raw = 0;
        waitpid(pid, &raw, 0);
        // The exit status of a pipeline is that of its last command, so in both rows this is the
        // status of the encoder and not that of cat.
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << seen;
        EXPECT_NE(std::string::npos, seen.find(r.expected)) << seen;
    }
}

}  // namespace
