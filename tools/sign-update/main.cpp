// Makes update signing keys and signs release files in minisign format.
#include <sys/stat.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "self_heal/minisign.hpp"
#include "self_heal/release_comment.hpp"

namespace minisign = quillet::self_heal::minisign;

namespace {

// Printed to stderr for any malformed command line, which then exits with 2.
constexpr const char* usage = "usage:\n"
                              "  quillet-sign-update generate --public-key FILE --secret-key FILE\n"
                              "  quillet-sign-update sign --secret-key FILE --version VERSION --target TARGET\n"
                              "                           [--trusted-comment TEXT] [--legacy] FILE\n"
                              "  quillet-sign-update verify --public-key FILE [--signature FILE] FILE\n"
                              "\n"
                              "sign writes FILE.minisig and prints the signature in base64, the form the update\n"
                              "manifest carries. The trusted comment is \"version:VERSION target:TARGET\" (then\n"
                              "--trusted-comment's text, if given): the updater installs the package only as that\n"
                              "version for that target (e.g. linux-x86_64, windows-x86_64). generate prints the public "
                              "key in base64, the form the shell is\n"
                              "built with (QUILLET_UPDATER_PUBKEY). The secret key is written unencrypted with\n"
                              "mode 0600: keep it out of the repository.\n";

// Reads the whole file as bytes. The answer is nullopt only when the file cannot be opened.
std::optional<std::string> read_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Creates a new file only; an existing key is never overwritten.
bool write_new_file(const std::string& path, const std::string& text, mode_t mode)
{
    // O_EXCL makes open fail if the path exists. `mode` applies only on creation and is reduced by
    // the umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        std::perror(path.c_str());
        return false;
    }
    // A write shorter than the text counts as failure, as does a failing close.
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::close(fd) == 0;
    if (!ok) {
        std::perror(path.c_str());
    }
    return ok;
}

bool write_file(const std::string& path, const std::string& text)
{
    // Unlike write_new_file, this replaces an existing file, so signing again overwrites
    // FILE.minisig.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    return static_cast<bool>(file);
}

struct arguments {
    std::string command;
    std::optional<std::string> public_key;
    std::optional<std::string> secret_key;
    std::optional<std::string> signature;
    std::string trusted_comment;
    std::optional<std::string> version;
    std::optional<std::string> target;
    bool legacy = false;
    std::vector<std::string> files;
};

// argv[1] is always taken as the command. A flag given twice keeps its last value. An unknown "--"
// option, or a flag with no value after it, gives nullopt, which main answers with the usage text.
// Other arguments collect in order as files.
std::optional<arguments> parse(int argc, char** argv)
{
    if (argc < 2) {
        return std::nullopt;
    }
    arguments args;
    args.command = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // Consumes the next argument by advancing i, so the loop's ++i moves past the value.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) {
                return std::nullopt;
            }
            return std::string(argv[++i]);
        };
        if (arg == "--public-key") {
            args.public_key = value();
            if (!args.public_key)
                return std::nullopt;
        } else if (arg == "--secret-key") {
            args.secret_key = value();
            if (!args.secret_key)
                return std::nullopt;
        } else if (arg == "--signature") {
            args.signature = value();
            if (!args.signature)
                return std::nullopt;
        } else if (arg == "--trusted-comment") {
            auto text = value();
            if (!text)
                return std::nullopt;
            args.trusted_comment = *text;
        } else if (arg == "--version") {
            args.version = value();
            if (!args.version)
                return std::nullopt;
        } else if (arg == "--target") {
            args.target = value();
            if (!args.target)
                return std::nullopt;
        } else if (arg == "--legacy") {
            args.legacy = true;
        } else if (arg.starts_with("--")) {
            return std::nullopt;
        } else {
            args.files.push_back(arg);
        }
    }
    return args;
}

// Views the string's bytes without copying; the view is valid only while `text` lives.
std::span<const std::uint8_t> bytes(const std::string& text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

int generate(const arguments& args)
{
    if (!args.public_key || !args.secret_key || !args.files.empty()) {
        std::cerr << usage;
        return 2;
    }
    const auto pair = minisign::generate_key_pair();
    // The secret key is created owner-only (0600) and the public key readable by all (0644).
    if (!write_new_file(*args.secret_key, pair.secret_key_file, 0600) ||
        !write_new_file(*args.public_key, pair.public_key_file, 0644)) {
        return 1;
    }
    std::cout << minisign::to_base64(pair.public_key_file) << '\n';
    return 0;
}

int sign(const arguments& args)
{
    if (!args.secret_key || !args.version || !args.target || args.files.size() != 1) {
        std::cerr << usage;
        return 2;
    }
    // For example, "version:VERSION target:TARGET", with the --trusted-comment text appended after
    // a space.
    auto comment = quillet::self_heal::release_comment(*args.version, *args.target);
    if (!args.trusted_comment.empty()) {
        comment += ' ' + args.trusted_comment;
    }
    // What the updater will read back must be what was asked for.
    if (auto release = quillet::self_heal::read_release_comment(comment);
        !release || release->version != *args.version || release->target != *args.target) {
        // Either the comment did not parse and its error is printed, or the appended text changed
        // the version or target read back.
        std::cerr << (release ? "the trusted comment names another version or target" : release.error_text()) << '\n';
        return 2;
    }
    const auto secret = read_file(*args.secret_key);
    const auto data = read_file(args.files[0]);
    if (!secret || !data) {
        std::cerr << "cannot read " << (!secret ? *args.secret_key : args.files[0]) << '\n';
        return 1;
    }
    // Prehashed by default; --legacy selects the legacy algorithm.
    auto signature =
        minisign::sign(*secret, bytes(*data), comment,
                       args.legacy ? minisign::signature_algorithm::legacy : minisign::signature_algorithm::prehashed);
    if (!signature) {
        std::cerr << signature.error_text() << '\n';
        return 1;
    }
    // The signature file is written next to the input. Its base64 form is printed for the update
    // manifest.
    if (!write_file(args.files[0] + ".minisig", *signature)) {
        std::cerr << "cannot write " << args.files[0] << ".minisig\n";
        return 1;
    }
    std::cout << minisign::to_base64(*signature) << '\n';
    return 0;
}

int verify(const arguments& args)
{
    if (!args.public_key || args.files.size() != 1) {
        std::cerr << usage;
        return 2;
    }
    const auto key = read_file(*args.public_key);
    // With no --signature, this reads FILE.minisig, the path sign writes.
    const auto signature = read_file(args.signature.value_or(args.files[0] + ".minisig"));
    const auto data = read_file(args.files[0]);
    if (!key || !signature || !data) {
        std::cerr << "cannot read the key, the signature or the file\n";
        return 1;
    }
    if (auto checked = minisign::verify(*key, *signature, bytes(*data)); !checked) {
        std::cerr << checked.error_text() << '\n';
        return 1;
    }
    std::cout << "signature and trusted comment verified\n";
    return 0;
}

} // namespace

// Exit codes: 0 on success, 1 when a file or signing step fails, 2 for a usage error or an unknown
// command.
int main(int argc, char** argv)
{
    const auto args = parse(argc, argv);
    if (!args) {
        std::cerr << usage;
        return 2;
    }
    if (args->command == "generate") {
        return generate(*args);
    }
    if (args->command == "sign") {
        return sign(*args);
    }
    if (args->command == "verify") {
        return verify(*args);
    }
    std::cerr << usage;
    return 2;
}
