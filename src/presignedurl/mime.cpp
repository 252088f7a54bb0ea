/*
 * Finds the MIME type for a path from its extension alone; no file is opened, and the path need
 * not exist. KnownMimeType cuts the extension off the last path element, lowers its case and looks
 * it up in a constant table, and MimeType puts a general binary type in place of a miss. The part
 * client sends that answer as the Content-Type of its PUT requests. The table is the one shared
 * state, filled on first use and only read afterwards, so concurrent uploads need no lock.
 */
#include "presignedurl/presignedurl.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <unordered_map>

namespace cav::presignedurl {

namespace {

// Extension (lower case, with its dot) -> MIME type; 173 entries.
const std::unordered_map<std::string, std::string>& Table() {
  // Built by the first call that gets here; C++ makes other threads wait until a function-local
  // static is ready, which matters because part workers ask for types concurrently. Keys must be
  // unique and in lower case: KnownMimeType lowers the extension before the lookup, so a key such
  // as ".GZ" could not be found, and of two equal keys just one would be kept.
  static const std::unordered_map<std::string, std::string> table = {
      {".ai", "application/postscript"}, {".aif", "audio/x-aiff"}, {".aifc", "audio/x-aiff"},
      {".aiff", "audio/x-aiff"}, {".asc", "text/plain"}, {".au", "audio/basic"},
      {".avi", "video/x-msvideo"}, {".bcpio", "application/x-bcpio"}, {".bin", "application/octet-stream"},
      {".c", "text/plain"}, {".cc", "text/plain"}, {".ccad", "application/clariscad"},
      {".cdf", "application/x-netcdf"}, {".class", "application/octet-stream"}, {".cpio", "application/x-cpio"},
      {".cpp", "text/plain"}, {".cpt", "application/mac-compactpro"}, {".cs", "text/plain"},
      {".csh", "application/x-csh"}, {".css", "text/css"}, {".csv", "text/csv"},
      {".dcr", "application/x-director"}, {".dir", "application/x-director"}, {".dms", "application/octet-stream"},
      {".doc", "application/msword"},
      {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {".dot", "application/msword"}, {".drw", "application/drafting"}, {".dvi", "application/x-dvi"},
      {".dwg", "application/acad"}, {".dxf", "application/dxf"}, {".dxr", "application/x-director"},
      {".eps", "application/postscript"}, {".etx", "text/x-setext"}, {".exe", "application/octet-stream"},
      {".ez", "application/andrew-inset"}, {".f", "text/plain"}, {".f90", "text/plain"},
      {".fli", "video/x-fli"}, {".gif", "image/gif"}, {".gtar", "application/x-gtar"},
      {".gz", "application/x-gzip"}, {".h", "text/plain"}, {".hdf", "application/x-hdf"},
      {".hh", "text/plain"}, {".hqx", "application/mac-binhex40"}, {".htm", "text/html"},
      {".html", "text/html"}, {".ice", "x-conference/x-cooltalk"}, {".ief", "image/ief"},
      {".iges", "model/iges"}, {".igs", "model/iges"}, {".ips", "application/x-ipscript"},
      {".ipx", "application/x-ipix"}, {".jpe", "image/jpeg"}, {".jpeg", "image/jpeg"},
      {".jpg", "image/jpeg"}, {".js", "application/x-javascript"}, {".json", "application/json"},
      {".kar", "audio/midi"}, {".latex", "application/x-latex"}, {".lha", "application/octet-stream"},
      {".lsp", "application/x-lisp"}, {".lzh", "application/octet-stream"}, {".m", "text/plain"},
      {".m3u8", "application/x-mpegURL"}, {".man", "application/x-troff-man"}, {".me", "application/x-troff-me"},
      {".mesh", "model/mesh"}, {".mid", "audio/midi"}, {".midi", "audio/midi"},
      {".mime", "www/mime"}, {".mov", "video/quicktime"}, {".movie", "video/x-sgi-movie"},
      {".mp2", "audio/mpeg"}, {".mp3", "audio/mpeg"}, {".mpe", "video/mpeg"},
      {".mpeg", "video/mpeg"}, {".mpg", "video/mpeg"}, {".mpga", "audio/mpeg"},
      {".ms", "application/x-troff-ms"}, {".msi", "application/x-ole-storage"}, {".msh", "model/mesh"},
      {".nc", "application/x-netcdf"}, {".oda", "application/oda"}, {".pbm", "image/x-portable-bitmap"},
      {".pdb", "chemical/x-pdb"}, {".pdf", "application/pdf"}, {".pgm", "image/x-portable-graymap"},
      {".pgn", "application/x-chess-pgn"}, {".png", "image/png"}, {".pnm", "image/x-portable-anymap"},
      {".pot", "application/mspowerpoint"}, {".ppm", "image/x-portable-pixmap"}, {".pps", "application/mspowerpoint"},
      {".ppt", "application/mspowerpoint"},
      {".pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {".ppz", "application/mspowerpoint"}, {".pre", "application/x-freelance"}, {".prt", "application/pro_eng"},
      {".ps", "application/postscript"}, {".qt", "video/quicktime"}, {".ra", "audio/x-realaudio"},
      {".ram", "audio/x-pn-realaudio"}, {".ras", "image/cmu-raster"}, {".rgb", "image/x-rgb"},
      {".rm", "audio/x-pn-realaudio"}, {".roff", "application/x-troff"}, {".rpm", "audio/x-pn-realaudio-plugin"},
      {".rtf", "text/rtf"}, {".rtx", "text/richtext"}, {".scm", "application/x-lotusscreencam"},
      {".set", "application/set"}, {".sgm", "text/sgml"}, {".sgml", "text/sgml"},
      {".sh", "application/x-sh"}, {".shar", "application/x-shar"}, {".silo", "model/mesh"},
      {".sit", "application/x-stuffit"}, {".skd", "application/x-koan"}, {".skm", "application/x-koan"},
      {".skp", "application/x-koan"}, {".skt", "application/x-koan"}, {".smi", "application/smil"},
      {".smil", "application/smil"}, {".snd", "audio/basic"}, {".sol", "application/solids"},
      {".spl", "application/x-futuresplash"}, {".src", "application/x-wais-source"}, {".step", "application/STEP"},
      {".stl", "application/SLA"}, {".stp", "application/STEP"}, {".sv4cpio", "application/x-sv4cpio"},
      {".sv4crc", "application/x-sv4crc"}, {".svg", "image/svg+xml"}, {".swf", "application/x-shockwave-flash"},
      {".t", "application/x-troff"}, {".tar", "application/x-tar"}, {".tcl", "application/x-tcl"},
      {".tex", "application/x-tex"}, {".tif", "image/tiff"}, {".tiff", "image/tiff"},
      {".tr", "application/x-troff"}, {".ts", "video/MP2T"}, {".tsi", "audio/TSP-audio"},
      {".tsp", "application/dsptype"}, {".tsv", "text/tab-separated-values"}, {".txt", "text/plain"},
      {".unv", "application/i-deas"}, {".ustar", "application/x-ustar"}, {".vcd", "application/x-cdlink"},
      {".vda", "application/vda"}, {".vrml", "model/vrml"}, {".wav", "audio/x-wav"},
      {".wrl", "model/vrml"}, {".xbm", "image/x-xbitmap"}, {".xlc", "application/vnd.ms-excel"},
      {".xll", "application/vnd.ms-excel"}, {".xlm", "application/vnd.ms-excel"}, {".xls", "application/vnd.ms-excel"},
      {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {".xlw", "application/vnd.ms-excel"}, {".xml", "text/xml"}, {".xpm", "image/x-xpixmap"},
      {".xwd", "image/x-xwindowdump"}, {".xyz", "chemical/x-pdb"}, {".zip", "application/zip"},
      {".m4v", "video/x-m4v"}, {".webm", "video/webm"}, {".ogv", "video/ogv"},
      {".xap", "application/x-silverlight-app"}, {".mp4", "video/mp4"}, {".wmv", "video/x-ms-wmv"},
  };
  return table;
}

}  // namespace

// Gives nothing when the path has no extension or the table does not list it, which lets a caller
// tell an unknown type from one listed as application/octet-stream, like ".bin". For
// "run1/S1_R1.fastq.GZ" the last dot leaves ".GZ", lowered to ".gz", and the answer is
// application/x-gzip; the ".fastq" before it plays no part.
std::optional<std::string> KnownMimeType(std::string_view path) {
  size_t dot = path.rfind('.');
  // A separator behind the last dot means that the dot belongs to a folder: in "run.1/reads" the
  // dot is at 3 and the slash at 5, so the file has no extension. Both kinds of slash count,
  // whatever the platform.
  if (dot == std::string_view::npos || path.find_first_of("/\\", dot) != std::string_view::npos) return std::nullopt;
  // The dot stays on, as in the table's keys. A path that ends in a dot gives just ".", which no
  // key equals, and a file named ".gz" counts as all extension.
  std::string ext(path.substr(dot));
  // Taking each character as unsigned char keeps bytes above 127 from reaching tolower as negative
  // values, for which its behaviour is undefined.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto it = Table().find(ext);
  if (it == Table().end()) return std::nullopt;
  return it->second;
}

// Never empty, so a part request always has a Content-Type to send: "reads.fastq" has an extension
// the table lacks and "README" has none, and both end as application/octet-stream.
std::string MimeType(std::string_view path) { return KnownMimeType(path).value_or("application/octet-stream"); }

}  // namespace cav::presignedurl
