/*
 * Renders the host's option table as roff for the manual page and as a Markdown table, and splices
 * the result into a document between two fixed marks. Both renderers take their rows from
 * host_options() and option_groups(), escape the text for their format and then let options_text()
 * add the font or code marks. with_options() works on strings, calling the render function of the
 * OptionsDoc it is given, so reading and writing the documents is left to its caller.
 */
#include "core/options_doc.h"

#include "core/options.h"

namespace host {

namespace {

// Text for roff: a backslash written out, an option's hyphens as minus
// signs, quotes as quotes and no line taken for a request.
std::string roff(const std::string& text) {
  std::string out;
  bool option = false;  // inside a word that began with "--"
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ') option = false;
    // A double hyphen counts only at the start of a word, and the flag then holds until the next
    // space: --no-vga becomes \-\-no\-vga, while the hyphen in left-aligned stays a hyphen.
    if (c == '-' && (i == 0 || text[i - 1] == ' ' || text[i - 1] == '`') &&
        text.compare(i, 2, "--") == 0)
      option = true;
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-' && option) {
      out += "\\-";
    } else if (c == '"') {
      out += out.empty() || out.back() == ' ' || out.back() == '(' ? "\\(lq" : "\\(rq";
    } else {
      out += c;
    }
  }
  return out;
}

// Lines of at most 78 columns, none beginning with a request's dot or quote.
std::string filled(const std::string& text) {
  std::string out, line;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(at, end - at);
    // The 1 is the joining space: a line of 70 still takes a word of 7, while a word of 8 starts
    // the next line. Font escapes count towards the width, and a word longer than 78 stays whole.
    if (!line.empty() && line.size() + 1 + word.size() > 78) {
      out += line + "\n";
      line.clear();
    }
    if (line.empty() && (word[0] == '.' || word[0] == '\'')) word = "\\&" + word;
    line += (line.empty() ? "" : " ") + word;
    at = end + 1;
  }
  return out + line + "\n";
}

// What an option does, with what the documents add.
std::string whole(const HostOption& h) {
  std::string text = h.help;
  // `help` must not be empty when `more` is given, since back() reads its last character to avoid
  // a doubled full stop.
  if (*h.more) text += std::string(text.back() == '.' ? " " : ". ") + h.more;
  return text;
}

// Escapes before marking up: in the other order roff() would turn the backslash of \fB into \e and
// the font change would be printed as text.
std::string roff_text(const std::string& text) {
  return options_text(roff(text), "\\fB", "\\fR", "\\fI", "\\fR");
}

std::string markdown(const std::string& text) {
  std::string out;
  // A bare pipe would end the table cell, so auto|gpu goes out as auto\|gpu.
  for (const char c : text) out += c == '|' ? std::string("\\|") : std::string(1, c);
  return options_text(out, "`", "`", "*", "*");
}

// The marks are searched for exactly, line break included, so a mark reworded here must be
// reworded in its document too.
constexpr OptionsDoc kDocs[] = {
    {"dist/quorvane.6",
     ".\\\" The host options, from src/host/core/options.cpp by the options_docs target.\n",
     ".\\\" The end of the host options.\n", options_roff},
    {"README.md",
     "<!-- The host options, from src/host/core/options.cpp by the options_docs target. -->\n",
     "<!-- The end of the host options. -->\n", options_markdown},
};

}  // namespace

std::string options_roff() {
  std::string out;
  const auto groups = option_groups();
  for (std::size_t g = 0; g < groups.size(); ++g) {
    out += std::string(".SS ") + groups[g].title + "\n";
    if (*groups[g].note) out += filled(roff_text(groups[g].note));
    for (const HostOption& h : host_options()) {
      // An option whose group is no index into the groups matches no pass and is left out.
      if (h.group != static_cast<int>(g)) continue;
      out += ".TP\n";
      // .BI sets its arguments in bold and italic by turns without a space between them, hence the
      // quoted one: \-\-scale " N".
      out += *h.arg ? ".BI " + roff(h.name) + " \" " + roff(h.arg) + "\"\n"
                    : ".B " + roff(h.name) + "\n";
      out += filled(roff_text(whole(h)));
    }
  }
  return out;
}

std::string options_markdown() {
  // Blank lines part the table from the marks.
  std::string out = "\n| option | for | what it does |\n|---|---|---|\n";
  const auto groups = option_groups();
  for (const HostOption& h : host_options()) {
    std::string where = groups[static_cast<std::size_t>(h.group)].title;
    for (char& c : where) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    out += std::string("| `") + h.name + (*h.arg ? " " : "") + markdown(h.arg) + "` | " + where +
           " | " + markdown(whole(h)) + " |\n";
  }
  return out + "\n";
}

std::span<const OptionsDoc> options_docs() {
  return kDocs;
}

bool with_options(const std::string& text, const OptionsDoc& doc, std::string& out,
                  std::string& error) {
  const std::size_t begin = text.find(doc.begin);
  // The end mark is looked for after the begin mark, so a stray one earlier in the text does not
  // count.
  const std::size_t end = begin == std::string::npos
                              ? begin
                              : text.find(doc.end, begin + std::string(doc.begin).size());
  if (end == std::string::npos) {
    error = std::string(doc.file) + " has no line \"" +
            std::string(begin == std::string::npos ? doc.begin : doc.end).substr(0, 40) +
            "...\" to keep the options between";
    return false;
  }
  const std::size_t body = begin + std::string(doc.begin).size();
  // Both marks are kept, so the result can be passed through here again; on failure `out` is not
  // touched.
  out = text.substr(0, body) + doc.render() + text.substr(end);
  return true;
}

}  // namespace host
