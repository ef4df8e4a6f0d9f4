#include "report/page_style.h"

#include <fmt/format.h>

#include "assets/embedded.h"
#include "common/base64.h"

namespace korvel::reportgen {

namespace {

// The rules of the korvel site that the report page relies on.
constexpr std::string_view kSiteSheet = R"css(@font-face{font-family:Archivo;font-style:normal;font-weight:800;font-display:block;src:url('fonts/Archivo-800.woff2') format('woff2')}
@font-face{font-family:"IBM Plex Mono";font-style:normal;font-weight:400;font-display:block;src:url('fonts/IBMPlexMono-400.woff2') format('woff2')}
@font-face{font-family:"IBM Plex Mono";font-style:normal;font-weight:600;font-display:block;src:url('fonts/IBMPlexMono-600.woff2') format('woff2')}
:root{
  --kr-bg:#121110;--kr-rack:#1c1b19;--kr-rack-edge:#2a2825;--kr-face:#e6e1d3;--kr-ink:#1a1917;--kr-ink-soft:#625e55;
  --kr-divider:#c9c3b2;--kr-screw:#b5ae9c;--kr-text:#e6e1d3;--kr-text-bright:#f1ece0;--kr-muted:#8d877a;
  --kr-accent:#ff6a2b;--kr-accent-hot:#f2c14e;--kr-accent-ink:#a8430f;--kr-select:#f2c14e;--kr-display:#0b0a09;
  --kr-display-line:#2a2825;--kr-outline:#4a4741;--kr-ok:#3fb8a9;--kr-bad:#e8505b;--kr-blue:#7b93ff;
  --kr-display-font:Archivo,'Helvetica Neue',Arial,sans-serif;
  --kr-mono:'IBM Plex Mono','SFMono-Regular',Menlo,monospace;
}
*,*::before,*::after{box-sizing:border-box}
body{margin:0;background:var(--kr-bg);color:var(--kr-text);font-family:var(--kr-mono);font-size:15px;line-height:1.6;-webkit-font-smoothing:antialiased;-moz-osx-font-smoothing:grayscale}
a{color:inherit;text-decoration-color:var(--kr-outline);text-underline-offset:3px}
a:hover{color:var(--kr-text-bright);text-decoration-color:var(--kr-accent)}
.lay{max-width:1200px;margin:0 auto;padding:0 32px}
h1,h2,h3{font-family:var(--kr-display-font);font-weight:800;color:var(--kr-text-bright);margin:0}
h1{font-size:clamp(40px,6vw,76px);line-height:.98;letter-spacing:-.03em;margin-bottom:22px}
h2{font-size:clamp(28px,3.4vw,44px);line-height:1.05;margin-bottom:14px}
h3{font-size:20px}
p{margin:0 0 12px}
.kicker{font-size:12px;text-transform:uppercase;letter-spacing:.16em;color:var(--kr-accent);margin-bottom:16px}
.lede{font-size:17px;max-width:64ch}
.muted{color:var(--kr-muted)}
.small{font-size:13px}
code{font-family:var(--kr-mono);background:var(--kr-display);border:1px solid var(--kr-display-line);padding:1px 6px;border-radius:3px;font-size:.92em}
section{padding:72px 0;border-bottom:1px solid var(--kr-rack-edge)}
.grid{display:grid;gap:20px}
.g4{grid-template-columns:repeat(4,1fr)}
.split{display:grid;grid-template-columns:1.05fr .95fr;gap:48px;align-items:center}
.row{display:flex;gap:12px;flex-wrap:wrap;align-items:center}
.mt{margin-top:28px}
.panel{background:var(--kr-rack);border:1px solid var(--kr-rack-edge);border-radius:4px;padding:24px}
table{width:100%;border-collapse:collapse;font-size:14px}
th,td{text-align:left;padding:11px 14px;border-bottom:1px solid var(--kr-rack-edge);vertical-align:top}
th{font-size:11px;text-transform:uppercase;letter-spacing:.14em;color:var(--kr-muted);font-weight:400}
.yes{color:var(--kr-ok);font-weight:600}
.bad{color:var(--kr-bad);font-weight:600}
.no{color:var(--kr-outline)}
.warn{color:#e0a030;font-weight:600}
tr.warned td{background:rgba(224,160,48,.08)}
.tag{display:inline-block;font-size:11px;text-transform:uppercase;letter-spacing:.1em;padding:2px 8px;border-radius:3px;border:1px solid var(--kr-outline);color:var(--kr-muted);white-space:nowrap}
.tag.ok{border-color:var(--kr-ok);color:var(--kr-ok)}
.tag.bad{border-color:var(--kr-bad);color:var(--kr-bad)}
.badge{display:inline-flex;align-items:center;gap:12px;border:2px solid var(--kr-ok);border-radius:999px;padding:8px 18px 8px 10px;color:var(--kr-ok);font-weight:600;text-transform:uppercase;letter-spacing:.12em;font-size:12px}
.badge b{display:inline-flex;align-items:center;justify-content:center;width:26px;height:26px;border-radius:50%;background:var(--kr-ok);color:var(--kr-ink);font-size:15px;letter-spacing:0}
.call{border-left:3px solid var(--kr-accent);background:var(--kr-rack);padding:14px 18px;margin:22px 0;border-radius:0 4px 4px 0}
.call.slop{border-left-color:var(--kr-bad)}
.call b:first-child{display:block;font-size:11px;text-transform:uppercase;letter-spacing:.14em;color:var(--kr-muted);font-weight:400;margin-bottom:4px}
.call p{margin:0 0 6px}
footer{padding:48px 0 64px;color:var(--kr-muted);font-size:13px}
.proto{background:var(--kr-accent-hot);color:var(--kr-ink);font-size:12px;text-align:center;padding:5px 12px;letter-spacing:.06em}
@media (max-width:900px){
  .grid,.g4,.split{grid-template-columns:1fr}
  .lay{padding:0 20px}
  table{display:block;overflow-x:auto}
}
)css";

constexpr std::string_view kReportSheet = R"css(.tg{display:grid;grid-template-columns:120px repeat(3,1fr);gap:8px;font-size:13px}
.tg div{padding:14px;border:1px solid var(--kr-rack-edge);border-radius:4px;text-align:center}
.tg .hd{border:none;color:var(--kr-muted);text-transform:uppercase;letter-spacing:.14em;font-size:11px;text-align:left;padding-left:0}
.tg .hd.c{text-align:center}
.tg .ok{border-color:var(--kr-ok);color:var(--kr-ok);background:rgba(63,184,169,.08)}
.tg .bad{border-color:var(--kr-bad);color:var(--kr-bad);background:rgba(232,80,91,.08)}
.tg .na{color:var(--kr-outline)}
.kv{display:grid;grid-template-columns:150px 1fr;gap:6px 18px;font-size:14px}
.kv dt,.kv dd{margin:0;overflow-wrap:anywhere}
.kv dt{color:var(--kr-muted)}
)css";

}  // namespace

std::string_view site_sheet_source() { return kSiteSheet; }

std::string site_sheet() {
  std::string sheet(kSiteSheet);
  for (const std::string_view path : kFontPaths) {
    const std::string from = fmt::format("url('{}')", path);
    const std::string to = fmt::format("url('data:font/woff2;base64,{}')", base64(assets::file(path)));
    if (const auto at = sheet.find(from); at != std::string::npos) sheet.replace(at, from.size(), to);
  }
  return sheet;
}

std::string_view report_sheet() { return kReportSheet; }

}  // namespace korvel::reportgen
