// SPDX-License-Identifier: MIT
// Watches the whole screen until the splash page's colour shows, and prints when it did.
// The same watcher times every program, so none of them needs a hook of its own.
//
//   paintprobe watch [--rgb RRGGBB] [--tolerance N] [--min-points N] [--timeout-ms N]
//                    [--target NAME RRGGBB TOLERANCE MIN-POINTS]...
//       prints "ready" once it has looked at the screen, then "painted NS" with the
//       CLOCK_MONOTONIC time (nanoseconds) of the first frame holding the colour; exit 1 on time-out,
//       exit 3 when the colour is already on screen before anything started. With --target
//       (repeatable) it watches those colours instead, in one grab per frame, and prints
//       "NAME NS" for each as it first shows, until all have.
//   paintprobe count [same options]   prints the number of matching grid points now (of the first
//       target when there are several).
//   paintprobe frames [--timeout-ms N]   prints "ready", then "frame NS" each time the screen
//       differs from the last grab, until killed or timed out: the screen updates of an animated
//       page, whose longest gap tells how long the window stood still.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

struct Target {
    std::string name = "painted";
    unsigned rgb = 0x1e3c72;  // the splash page's gradient starts with this colour in its top-left corner
    int tolerance = 22;       // per channel; the page's faint decoration layer lightens it a little
    int min_points = 300;     // grid points (every 2nd pixel both ways): about 1200 pixels of page
};

struct Options {
    Target single;                // --rgb, --tolerance, --min-points
    std::vector<Target> targets;  // --target; `single` alone when none is given
    long timeout_ms = 30000;
};

long long monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Grabs the root window, which is what the compositing manager paints the screen into.
class ScreenGrabber {
public:
    explicit ScreenGrabber(Display* display) : display_(display) {
        int screen = DefaultScreen(display);
        root_ = RootWindow(display, screen);
        width_ = DisplayWidth(display, screen);
        height_ = DisplayHeight(display, screen);
        if (!XShmQueryExtension(display)) return;
        image_ = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                                 nullptr, &shm_, width_, height_);
        shm_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line) * image_->height, IPC_CREAT | 0600);
        shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
        shm_.readOnly = False;
        XShmAttach(display, &shm_);
        XSync(display, False);
        shmctl(shm_.shmid, IPC_RMID, nullptr);  // freed once both sides detach
    }
    ~ScreenGrabber() {
        if (image_ && shm_.shmaddr) {
            XShmDetach(display_, &shm_);
            XDestroyImage(image_);
            shmdt(shm_.shmaddr);
        }
    }

    XImage* grab() {
        if (image_) {
            XShmGetImage(display_, root_, image_, 0, 0, AllPlanes);
            return image_;
        }
        if (plain_) XDestroyImage(plain_);
        plain_ = XGetImage(display_, root_, 0, 0, width_, height_, AllPlanes, ZPixmap);
        return plain_;
    }

private:
    Display* display_;
    Window root_{};
    int width_ = 0;
    int height_ = 0;
    XShmSegmentInfo shm_{};
    XImage* image_ = nullptr;
    XImage* plain_ = nullptr;
};

int count_matches(const XImage* image, const Target& options) {
    const int want_r = (options.rgb >> 16) & 0xff, want_g = (options.rgb >> 8) & 0xff, want_b = options.rgb & 0xff;
    int points = 0;
    for (int y = 0; y < image->height; y += 2) {
        const auto* row = reinterpret_cast<const uint32_t*>(image->data + static_cast<long>(y) * image->bytes_per_line);
        for (int x = 0; x < image->width; x += 2) {
            const uint32_t pixel = row[x];
            const int r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
            if (std::abs(r - want_r) <= options.tolerance && std::abs(g - want_g) <= options.tolerance &&
                std::abs(b - want_b) <= options.tolerance)
                ++points;
        }
    }
    return points;
}

// A checksum of every 4th pixel both ways: any repaint of a page area changes it.
uint64_t frame_checksum(const XImage* image) {
    uint64_t hash = 1469598103934665603ULL;
    for (int y = 0; y < image->height; y += 4) {
        const auto* row = reinterpret_cast<const uint32_t*>(image->data + static_cast<long>(y) * image->bytes_per_line);
        for (int x = 0; x < image->width; x += 4) hash = (hash ^ (row[x] & 0xffffff)) * 1099511628211ULL;
    }
    return hash;
}

int frames(ScreenGrabber& grabber, const Options& options) {
    uint64_t last = frame_checksum(grabber.grab());
    std::puts("ready");
    std::fflush(stdout);
    const long long deadline = monotonic_ns() + options.timeout_ms * 1000000LL;
    const timespec pause{0, 2 * 1000000L};
    while (monotonic_ns() < deadline) {
        XImage* image = grabber.grab();
        const long long seen = monotonic_ns();
        const uint64_t now = frame_checksum(image);
        if (now != last) {
            std::printf("frame %lld\n", seen);
            std::fflush(stdout);
            last = now;
        }
        nanosleep(&pause, nullptr);
    }
    return 0;
}

bool parse(int argc, char** argv, Options& options) {
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const char* value = argv[i + 1];
        if (key == "--rgb") options.single.rgb = static_cast<unsigned>(std::strtoul(value, nullptr, 16));
        else if (key == "--tolerance") options.single.tolerance = std::atoi(value);
        else if (key == "--min-points") options.single.min_points = std::atoi(value);
        else if (key == "--timeout-ms") options.timeout_ms = std::atol(value);
        else if (key == "--target" && i + 4 < argc) {
            options.targets.push_back({value, static_cast<unsigned>(std::strtoul(argv[i + 2], nullptr, 16)),
                                       std::atoi(argv[i + 3]), std::atoi(argv[i + 4])});
            i += 3;
        } else return false;
    }
    if (options.targets.empty()) options.targets.push_back(options.single);
    return true;
}

int watch(ScreenGrabber& grabber, const Options& options) {
    XImage* first = grabber.grab();
    for (const Target& target : options.targets) {
        if (count_matches(first, target) >= target.min_points) {
            std::puts("already");
            return 3;
        }
    }
    std::puts("ready");
    std::fflush(stdout);
    std::vector<bool> seen_already(options.targets.size(), false);
    std::size_t left = options.targets.size();
    const long long deadline = monotonic_ns() + options.timeout_ms * 1000000LL;
    // A short pause between grabs keeps the watcher from taking a whole core from the program it times.
    const timespec pause{0, 4 * 1000000L};
    while (monotonic_ns() < deadline) {
        XImage* image = grabber.grab();
        const long long seen = monotonic_ns();
        for (std::size_t n = 0; n < options.targets.size(); ++n) {
            if (seen_already[n] || count_matches(image, options.targets[n]) < options.targets[n].min_points) continue;
            seen_already[n] = true;
            --left;
            std::printf("%s %lld\n", options.targets[n].name.c_str(), seen);
            std::fflush(stdout);
        }
        if (left == 0) return 0;
        nanosleep(&pause, nullptr);
    }
    std::puts("timeout");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (argc < 2 || !parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: paintprobe watch|count|frames [--rgb RRGGBB] [--tolerance N] [--min-points N] [--timeout-ms N]"
                             " [--target NAME RRGGBB TOLERANCE MIN-POINTS]...\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "paintprobe: cannot open display\n");
        return 2;
    }
    int status = 2;
    {
        ScreenGrabber grabber(display);
        if (std::strcmp(argv[1], "watch") == 0) {
            status = watch(grabber, options);
        } else if (std::strcmp(argv[1], "frames") == 0) {
            status = frames(grabber, options);
        } else if (std::strcmp(argv[1], "count") == 0) {
            std::printf("%d\n", count_matches(grabber.grab(), options.targets.front()));
            status = 0;
        }
    }
    XCloseDisplay(display);
    return status;
}
