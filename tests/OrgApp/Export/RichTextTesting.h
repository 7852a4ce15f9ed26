// What the rich-text export tests share: one GUI application for the whole
// test program (several files' tests run in it), and a scratch folder that
// goes away with the test.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>

namespace quivane::rich_testing {

inline void application() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
}

struct Folder {
    std::filesystem::path path;
    Folder() {
        char name[] = "/tmp/quivane-rich-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::u16string dir() const { return path.u16string(); }
    // A picture of one colour, written as `format`.
    void picture(const std::string& name, int width, int height, const char* format) const {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(QString::fromStdString((path / name).string()), format));
    }
    std::string read(const std::string& name) const {
        std::ifstream in(path / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

} // namespace quivane::rich_testing
