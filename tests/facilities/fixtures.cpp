// SPDX-License-Identifier: MIT
#include "fixtures.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace orvanta::shell::testing {

namespace {

constexpr const char* kHelpers = R"JS(
async function attempt(f) {
  try { return { ok: true, value: await f() }; }
  catch (e) { return { ok: false, error: String(e && e.message !== undefined ? e.message : e) }; }
}
)JS";

std::string wrap(const std::string& script) {
    return "<!doctype html><html><head><meta charset=\"utf-8\"></head><body><p>facilities</p><script>" +
           script + "</script></body></html>";
}

}  // namespace

std::string facility_page(const std::string& script) {
    return wrap(std::string(kHelpers) + "function report(r) { return orvanta.invoke('report', r); }\n" +
                script);
}

std::string remote_facility_page(const std::string& script) {
    return wrap(std::string(kHelpers) +
                "function report(r) { return fetch('/report', {method: 'POST', body: JSON.stringify(r), "
                "keepalive: true}); }\n" +
                script);
}

void install_link_recorder(const std::filesystem::path& folder, const std::filesystem::path& record) {
    const std::filesystem::path recorder = folder / "xdg-open";
    {
        std::ofstream out(recorder);
        out << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record.string() << "'\n";
    }
    ::chmod(recorder.c_str(), 0755);
    const char* path = std::getenv("PATH");
    const std::string value = folder.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
    ::setenv("PATH", value.c_str(), 1);
}

std::vector<std::string> recorded_links(const std::filesystem::path& record) {
    std::vector<std::string> lines;
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool write_png(const std::filesystem::path& path, int width, int height) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
    if (pixbuf == nullptr) return false;
    gdk_pixbuf_fill(pixbuf, 0x3366ccff);
    const gboolean saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    return saved != FALSE;
}

std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

}  // namespace orvanta::shell::testing
