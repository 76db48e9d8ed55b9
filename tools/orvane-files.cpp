// orvane-files: reads and writes the analytics pipeline's three files for people and scripts.
//   control decode FILE | control encode IN.json OUT
//   keys decode FILE    | keys encode IN.json OUT
//   upload decode FILE --keys KEYS.dat [--key HEX --iv HEX]
//   upload encode IN.json OUT --keys KEYS.dat [--key HEX --iv HEX] [--first-seq N]
// A failure prints one line on stderr naming the file, what is wrong and where, and exits 1.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "NearestName.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "orvane/formats/ControlFilesEncoder.h"
#include "orvane/formats/ControlParameters_File.h"
#include "orvane/formats/FormatsJson.h"
#include "orvane/formats/KeysIndices_File.h"
#include "orvane/formats/ServerFileKind.h"
#include "orvane/formats/UploadCipher.h"
#include "orvane/formats/UploadFileDecoder.h"
#include "orvane/formats/UploadFileEncoder.h"
#include "orvane/platform/files/DurableFile.h"

namespace {

using namespace Orvane;
using nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// A failure already phrased for the user.
struct Failure {
    // Plain struct, not a std::exception, so main catches it in a handler of its own, before the
    // general one.
    std::string message;
};

// Puts the path in front of the error's own description, so the user sees which of several files
// it concerns. Must and WriteBytes build their messages here.
std::string Where(const std::string& file, const Platform::Error& error) { return file + ": " + error.Describe(); }

// Turns a failed Result into a thrown Failure, so each command can be written as one straight
// chain of steps and main does the printing. The result is taken by value and moved from, which
// spares a copy of large contents. The file argument is there for the message alone.
template <typename T>
T Must(Platform::Result<T> result, const std::string& file) {
    if (!result) throw Failure{Where(file, result.error())};
    return std::move(result).value();
}

Bytes ReadBytes(const std::string& path) { return Must(Platform::ReadWholeFile(path), path); }

// Reads the whole file first, so an unreadable file and bad JSON give different messages. The
// offset is nlohmann's byte count, which starts at 1: a file whose first character is wrong
// reports offset 1. JSON that parses but has the wrong shape is left to the FromJson functions.
json ReadJson(const std::string& path) {
    const Bytes bytes = ReadBytes(path);
    try {
        return json::parse(bytes.begin(), bytes.end());
    } catch (const json::parse_error& error) {
        throw Failure{path + ": invalid JSON (at offset " + std::to_string(error.byte) + ")"};
    }
}

// Called with bytes that are already complete: ControlEncode and KeysEncode read and convert their
// input first, so bad input throws before the output path is touched.
void WriteBytes(const std::string& path, const Bytes& bytes) {
    if (auto status = Platform::ReplaceFileDurably(path, bytes); !status) throw Failure{Where(path, status.error())};
}

// The replace handler matters for strings taken from binary files: with the default handler dump
// throws on bytes that are not valid UTF-8, while here they come out as the replacement character
// and the rest still prints.
void PrintJson(const json& document) {
    std::cout << document.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
}

// Turns each pair of hex digits into one byte, in order: "1f" becomes 31. The message names the
// option and does not repeat the text, which may be a key.
Services::DesBlock ParseBlock(const std::string& text, const char* option) {
    Services::DesBlock block{};
    // The cast is needed because isxdigit is undefined for negative values, which a plain char can
    // hold for bytes above 127.
    const auto hexDigit = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    // Must come before the loop: stoi would accept a sign or a leading space, as in "+1", and
    // throws when a pair holds no digits.
    if (text.size() != 16 || !std::all_of(text.begin(), text.end(), hexDigit))
        throw Failure{std::string(option) + " must be 16 hex digits"};
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint8_t>(std::stoi(text.substr(2 * i, 2), nullptr, 16));
    return block;
}

// One set of arguments serves every subcommand; since a single command runs, IN and FILE can share
// the input field. A key or iv left unset means the build's own, which KeyOf and IvOf fill in.
struct Paths {
    std::string input;
    std::string output;
    std::string keys;
    std::optional<std::string> key;
    std::optional<std::string> iv;
    std::int32_t firstSeq = 1;
};

// The decoders refuse a file of the other kind, and a control file allowing an event the game
// never records, rather than print what such a file would mean to a device.
void ControlDecode(const Paths& p) {
    PrintJson(Services::ControlToJson(Must(Services::ParseControlFileOfItsKind(ReadBytes(p.input)), p.input)));
}

// Both conversions finish before WriteBytes runs, so JSON that cannot be read or converted leaves
// an existing output file as it was.
void ControlEncode(const Paths& p) {
    const auto control = Must(Services::ControlFromJson(ReadJson(p.input)), p.input);
    WriteBytes(p.output, Services::EncodeControlParameters(control));
}

void KeysDecode(const Paths& p) {
    PrintJson(Services::KeysToJson(Must(Services::ParseKeysFileOfItsKind(ReadBytes(p.input)), p.input)));
}

void KeysEncode(const Paths& p) {
    const auto keys = Must(Services::KeysFromJson(ReadJson(p.input)), p.input);
    WriteBytes(p.output, Services::EncodeKeysIndices(keys));
}

Services::DesBlock KeyOf(const Paths& p) { return p.key ? ParseBlock(*p.key, "--key") : Services::UploadCipher{}.key; }
Services::DesBlock IvOf(const Paths& p) { return p.iv ? ParseBlock(*p.iv, "--iv") : Services::UploadCipher{}.iv; }

// Parses the key and iv options before opening a file, so a mistyped hex value is reported first.
// The keys file comes next because the decoder needs it to type the values in the upload.
void UploadDecode(const Paths& p) {
    const auto key = KeyOf(p);
    const auto iv = IvOf(p);
    const auto keys = Must(Services::KeysIndices_File::Parse(ReadBytes(p.keys)), p.keys);
    PrintJson(Services::UploadToJson(Must(Services::DecodeUploadFile(ReadBytes(p.input), keys, key, iv), p.input)));
}

// Works in the same order as UploadDecode: options, keys file, then input. The output path travels
// inside the options to EncodeUploadFile, so WriteBytes is not used here.
void UploadEncode(const Paths& p) {
    const Services::UploadEncodeOptions options{.output = p.output,
                                                .key = KeyOf(p),
                                                .iv = IvOf(p),
                                                .firstSequenceNumber = p.firstSeq};
    const auto keys = Must(Services::KeysIndices_File::Parse(ReadBytes(p.keys)), p.keys);
    const auto upload = Must(Services::UploadFromJson(ReadJson(p.input)), p.input);
    Must(Services::EncodeUploadFile(upload, keys, options), p.input);
}

// The last command given: the program itself, or the subcommand its words reached.
CLI::App* LastCommand(CLI::App* app) {
    // Returns on the first pass, so it follows one branch down. Called without a filter, CLI11's
    // get_subcommands gives the subcommands that were parsed: "keys decode" leads from the program
    // to keys to decode, while "keys decod" stops at keys.
    for (CLI::App* sub : app->get_subcommands()) return LastCommand(sub);
    return app;
}

// A word that names no command or option of the last command given, with the nearest one that
// does: "unknown command \"contrl\" (did you mean control?)"; "" when every word was known.
std::string MistypedWord(CLI::App& app) {
    CLI::App* command = LastCommand(&app);
    const std::vector<std::string> extras = command->remaining();
    if (extras.empty()) return "";
    const std::string& word = extras.front();
    std::vector<std::string> known;
    // An rfind limited to position 0 is a starts-with test. The text from '=' on is cut before the
    // lookup, so "--kyes=a.dat" is compared and reported as "--kyes".
    if (word.rfind('-', 0) == 0) {
        const std::string flag = word.substr(0, word.find('='));
        return "unknown option " + flag + Tools::DidYouMean(flag, Tools::LongFlags(*command));
    }
    // Passing a filter that accepts everything lists the declared subcommands, where a call
    // without one would list those already parsed.
    for (const CLI::App* sub : command->get_subcommands([](CLI::App*) { return true; }))
        known.push_back(sub->get_name());
    if (known.empty()) return "";  // a command of its own: CLI11's reason names the extra value
    std::string names;
    for (const std::string& name : known) names += (names.empty() ? "" : ", ") + name;
    return "unknown command \"" + word + "\"" + Tools::DidYouMean(word, known) + "; the commands of " +
           (command == &app ? std::string("orvane-files") : command->get_name()) + " are " + names;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Reads and writes the analytics pipeline's files: the control-parameters file, the keys-indices "
        "file and the encrypted upload file."};
    app.require_subcommand(1);
    Paths p;
    std::function<void(const Paths&)> action;

    // The parameter run is captured by value because it is gone once addDecode returns, while the
    // callback fires later, during parse. The callback just records the command; p and action
    // belong to main and are captured by reference.
    auto addDecode = [&](CLI::App* parent, const std::string& what, std::function<void(const Paths&)> run) {
        CLI::App* decode = parent->add_subcommand("decode", "Print the " + what + " as JSON");
        decode->add_option("FILE", p.input, "the " + what)->required();
        decode->callback([&action, run] { action = run; });
        return decode;
    };
    auto addEncode = [&](CLI::App* parent, const std::string& what, std::function<void(const Paths&)> run) {
        CLI::App* encode = parent->add_subcommand("encode", "Write the " + what + " from its JSON form");
        encode->add_option("IN", p.input, "the JSON form")->required();
        encode->add_option("OUT", p.output, "the file to write (replaced)")->required();
        encode->callback([&action, run] { action = run; });
        return encode;
    };
    auto addCipher = [&](CLI::App* command) {
        command->add_option("--keys", p.keys, "the keys-indices file that types the key values")->required();
        command->add_option("--key", p.key, "DES key, 16 hex digits (default: the build's)");
        command->add_option("--iv", p.iv, "DES iv, 16 hex digits (default: the build's)");
    };

    CLI::App* control = app.add_subcommand("control", "The control-parameters file");
    control->require_subcommand(1);
    addDecode(control, "control-parameters file", ControlDecode);
    addEncode(control, "control-parameters file", ControlEncode);

    CLI::App* keys = app.add_subcommand("keys", "The keys-indices file");
    keys->require_subcommand(1);
    addDecode(keys, "keys-indices file", KeysDecode);
    addEncode(keys, "keys-indices file", KeysEncode);

    CLI::App* upload = app.add_subcommand("upload", "The encrypted analytics upload file");
    upload->require_subcommand(1);
    addCipher(addDecode(upload, "upload file", UploadDecode));
    CLI::App* uploadEncode = addEncode(upload, "upload file", UploadEncode);
    addCipher(uploadEncode);
    uploadEncode->add_option("--first-seq", p.firstSeq, "sequence number of the first snapshot")->default_val(1);

    try {
        // Parsing fills p and stores the chosen action without touching a file, so whatever is
        // thrown in this block concerns the command line. require_subcommand(1) at both levels
        // means action is set once parse returns.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& error) {
        // The mistyped word is looked for first because a misspelled command also leaves a
        // required subcommand missing, and CLI11's reason would then speak of that instead of the
        // word.
        const std::string mistyped = MistypedWord(app);
        std::cerr << "orvane-files: " << (mistyped.empty() ? error.what() : mistyped) << " (see --help)\n";
        return 1;
    }
    try {
        action(p);
    } catch (const Failure& failure) {
        std::cerr << "orvane-files: " << failure.message << "\n";
        return 1;
    } catch (const std::exception& error) {
        std::cerr << "orvane-files: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
