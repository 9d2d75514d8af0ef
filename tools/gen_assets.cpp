// Build-time generator of the program's embedded data.
//
//   gen_assets assets WEB_DIR OUT.cpp FILE...
//       The embedded asset table: each FILE (inside WEB_DIR) as one Brotli
//       stream (quality 11, 22-bit window) under its key, the hash of every
//       .js file and, for every .html file, the hashes of its inline scripts.
//   gen_assets icons ICON.ico OUT.cpp
//       The executable's icon group 32512: the images of the .ico file, as
//       the Windows resource compiler would put them in the executable.
//
// The output is constant data only, so the program does no work for it at
// start-up. OUT.cpp is rewritten only when its content changes.

#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "gen_assets_lib.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void die(std::string const& message) {
    std::cerr << "gen_assets: " << message << '\n';
    std::exit(1);
}

std::string read_file(fs::path const& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        die("cannot read " + path.string());
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

void write_if_changed(fs::path const& path, std::string const& text) {
    std::error_code ignored;
    if (fs::exists(path, ignored) && read_file(path) == text) {
        return;
    }
    fs::path temporary = path;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            die("cannot write " + temporary.string());
        }
    }
    fs::rename(temporary, path);
}

std::string brotli(std::string const& plain) {
    std::size_t size = BrotliEncoderMaxCompressedSize(plain.size());
    if (size == 0) {
        size = plain.size() + 1024;
    }
    std::string out(size, '\0');
    if (!BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, plain.size(),
                               reinterpret_cast<uint8_t const*>(plain.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data()))) {
        die("Brotli compression failed");
    }
    out.resize(size);
    return out;
}

// A constexpr byte array, 24 bytes per line.
void emit_bytes(std::ostream& out, std::string const& name, std::string const& bytes) {
    out << "constexpr unsigned char " << name << "[] = {";
    char number[8];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out << (i % 24 == 0 ? "\n    " : " ");
        std::snprintf(number, sizeof number, "%u,", static_cast<unsigned char>(bytes[i]));
        out << number;
    }
    out << "\n};\n";
}

// A C++ string literal of plain ASCII text (keys, hashes).
std::string literal(std::string const& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\%03o", static_cast<unsigned char>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// A span over a list of initialisers, or an empty span: C++ has no
// zero-length array.
void emit_hash_list(std::ostream& out, std::string const& name, std::vector<std::string> const& hashes) {
    if (hashes.empty()) {
        out << "constexpr std::span<ScriptHash const> " << name << "{};\n";
        return;
    }
    out << "constexpr ScriptHash " << name << "[] = {\n";
    for (auto const& hash : hashes) {
        out << "    {ScriptHashKind::script, " << literal(hash) << "},\n";
    }
    out << "};\n";
}

struct Asset {
    std::string key;
    std::string plain;
};

int generate_assets(fs::path const& web_dir, fs::path const& output, std::vector<fs::path> const& files) {
    std::vector<Asset> assets;
    for (fs::path const& file : files) {
        fs::path relative = fs::relative(file, web_dir);
        if (relative.empty() || *relative.begin() == "..") {
            die(file.string() + " is not inside " + web_dir.string());
        }
        assets.push_back({orva::tools::asset_key(relative), read_file(file)});
    }
    std::ranges::sort(assets, {}, &Asset::key);
    if (std::ranges::adjacent_find(assets, {}, &Asset::key) != assets.end()) {
        die("a file is listed twice");
    }
    if (assets.size() > 0x7fff) {
        die("too many files");
    }

    std::vector<std::string> keys;
    for (auto const& asset : assets) {
        keys.push_back(asset.key);
    }
    std::size_t slot_count = 1;
    while (slot_count < keys.size()) {
        slot_count *= 2;
    }
    std::optional<std::uint32_t> seed;
    while (!(seed = orva::tools::find_perfect_seed(keys, slot_count, 1u << 20))) {
        slot_count *= 2;
    }
    std::vector<int> slots(slot_count, -1);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        slots[orva::manifest::asset_key_hash(*seed, keys[i]) & (slot_count - 1)] = static_cast<int>(i);
    }

    std::ostringstream out;
    out << "// Generated by tools/gen_assets.cpp from web/. Do not edit.\n"
           "#include \"manifest/assets.h\"\n\n"
           "namespace orva::manifest {\n\nnamespace {\n\n";
    for (std::size_t i = 0; i < assets.size(); ++i) {
        out << "// " << assets[i].key << ": " << assets[i].plain.size() << " bytes plain\n";
        emit_bytes(out, "k_stream_" + std::to_string(i), brotli(assets[i].plain));
    }

    std::vector<std::string> script_hashes;
    std::vector<std::pair<std::string, std::vector<std::string>>> pages;
    for (auto const& asset : assets) {
        if (asset.key.ends_with(".js")) {
            script_hashes.push_back(orva::tools::script_hash_text(asset.plain));
        }
        if (asset.key.ends_with(".html")) {
            std::vector<std::string> hashes;
            for (auto const& script : orva::tools::inline_scripts(asset.plain)) {
                hashes.push_back(orva::tools::script_hash_text(script));
            }
            pages.emplace_back(asset.key, std::move(hashes));
        }
    }

    out << "\nconstexpr AssetEntry k_entries[] = {\n";
    for (std::size_t i = 0; i < assets.size(); ++i) {
        out << "    {" << literal(assets[i].key) << ", k_stream_" << i << "},\n";
    }
    if (assets.empty()) {
        out << "    {\"\", {}},\n"; // never reached: every slot below is -1
    }
    out << "};\n\nconstexpr std::int16_t k_slots[] = {";
    for (std::size_t i = 0; i < slots.size(); ++i) {
        out << (i % 16 == 0 ? "\n    " : " ") << slots[i] << ',';
    }
    out << "\n};\n\n";
    emit_hash_list(out, "k_script_hashes", script_hashes);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        emit_hash_list(out, "k_page_" + std::to_string(i), pages[i].second);
    }
    if (pages.empty()) {
        out << "constexpr std::span<PageScriptHashes const> k_pages{};\n";
    } else {
        out << "constexpr PageScriptHashes k_pages[] = {\n";
        for (std::size_t i = 0; i < pages.size(); ++i) {
            out << "    {" << literal(pages[i].first) << ", k_page_" << i << "},\n";
        }
        out << "};\n";
    }
    out << "\nconstexpr AssetData k_data{\n"
           "    std::span<AssetEntry const>(k_entries, "
        << assets.size()
        << "),\n"
           "    k_slots,\n"
           "    "
        << *seed
        << "u,\n"
           "    k_script_hashes,\n"
           "    k_pages,\n"
           "};\n\n"
           "} // namespace\n\n"
           "AssetData const& embedded_asset_data() { return k_data; }\n\n"
           "} // namespace orva::manifest\n";
    write_if_changed(output, out.str());
    return 0;
}

int generate_icons(fs::path const& ico, fs::path const& output) {
    auto images = orva::tools::read_ico(read_file(ico));
    if (!images || images->empty()) {
        die(ico.string() + " is not an icon file");
    }
    std::ostringstream out;
    out << "// Generated by tools/gen_assets.cpp from icons/icon.ico. Do not edit.\n"
           "#include \"manifest/window_icon.h\"\n\n"
           "namespace orva::manifest {\n\nnamespace {\n\n";
    for (std::size_t i = 0; i < images->size(); ++i) {
        out << "// " << (*images)[i].width << " x " << (*images)[i].height << '\n';
        emit_bytes(out, "k_image_" + std::to_string(i), (*images)[i].data);
    }
    out << "\nconstexpr system::IconImageResource k_images[] = {\n";
    for (std::size_t i = 0; i < images->size(); ++i) {
        out << "    {" << (*images)[i].width << ", " << (*images)[i].height << ", k_image_" << i << "},\n";
    }
    out << "};\n\n"
           "constexpr system::IconGroupResource k_groups[] = {{k_icon_resource_id, k_images}};\n\n"
           "constexpr system::ModuleResources k_module{k_groups};\n\n"
           "} // namespace\n\n"
           "system::ModuleResources const& executable_resources() { return k_module; }\n\n"
           "} // namespace orva::manifest\n";
    write_if_changed(output, out.str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (sodium_init() < 0) {
        die("libsodium failed to start");
    }
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 3 && args[0] == "assets") {
        std::vector<fs::path> files(args.begin() + 3, args.end());
        return generate_assets(args[1], args[2], files);
    }
    if (args.size() == 3 && args[0] == "icons") {
        return generate_icons(args[1], args[2]);
    }
    die("usage: gen_assets assets WEB_DIR OUT.cpp FILE... | gen_assets icons ICON.ico OUT.cpp");
}
