#!/usr/bin/env python3
"""Writes the data-store client's sources and its OpenAPI 2.0 document from tables.py.

Run from anywhere: python3 tools/vdr/generate.py. The output is checked in;
the build does not run this script. With --check it writes nothing and fails
when a checked-in file differs from what the tables give.
"""
import json
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tables import ENUMS, RECORDS, OPERATIONS, SERVICES, STATUS_NAMES  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SRC = os.path.join(ROOT, "src", "vdr")
BANNER = "// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.\n"


def snake(name):
    s = re.sub(r"([a-z0-9])([A-Z])", r"\1_\2", name)
    s = re.sub(r"([A-Z]+)([A-Z][a-z])", r"\1_\2", s)
    return s.lower()


def upper_first(s):
    return s[0].upper() + s[1:]


CHECK = "--check" in sys.argv  # report stale files instead of writing them
STALE = []


def write(path, text):
    if CHECK:
        old = open(path).read() if os.path.exists(path) else None
        if old != text:
            STALE.append(os.path.relpath(path, ROOT))
        return
    os.makedirs(os.path.dirname(path), exist_ok=True)
    old = open(path).read() if os.path.exists(path) else None
    if old != text:
        with open(path, "w") as f:
            f.write(text)


def cxx_type(t):
    if t == "text":
        return "std::string"
    if t == "text?":
        return "std::optional<std::string>"
    if t == "int32":
        return "std::int32_t"
    if t == "int32?":
        return "std::optional<std::int32_t>"
    if t == "int64":
        return "std::int64_t"
    if t == "flag":
        return "bool"
    if t == "datetime":
        return "std::optional<runtime::DateTime>"
    if t == "free":
        return "RawJson"
    if t == "freelist":
        return "List<RawJson>"
    if t == "textlist":
        return "List<std::string>"
    if t.startswith("list:"):
        return "List<::cav::vdr::models::%s>" % t[5:]
    if t.startswith("rec:"):
        return "std::optional<::cav::vdr::models::%s>" % t[4:]
    if t.startswith("enum:"):
        return "std::string"
    if t.startswith("enum?:"):
        return "std::optional<std::string>"
    raise ValueError(t)


def nested_of(t):
    if t.startswith("list:") or t.startswith("rec:"):
        return t.split(":", 1)[1]
    return None


def enum_of(t):
    if t.startswith("enum:") or t.startswith("enum?:"):
        return t.split(":", 1)[1]
    return None


def field_by_key(fields, key):
    for f in fields:
        if f[1] == key:
            return f
    raise KeyError(key)


# ---------------------------------------------------------------- models

def gen_enums():
    h = [BANNER, "// The enumerations of the data-store records: texts with fixed lists of\n"
         "// allowed values. Membership is exact and case-sensitive; reading and writing\n"
         "// records never check it, Validate does. The lists are built on first use\n"
         "// and only read afterwards.\n",
         "#pragma once\n\n#include <string_view>\n\n#include \"base/env.h\"\n#include \"base/error.h\"\n"
         "#include \"vdr/runtime/validate.h\"\n\nnamespace cav::vdr::models {\n"]
    c = [BANNER, "#include \"vdr/models/enumerations.h\"\n\nnamespace cav::vdr::models {\n"]
    for name, values in ENUMS.items():
        h.append("\n// The allowed values of %s fields, in list order.\nstruct %s {\n" % (name, name))
        for v in values:
            h.append("  static constexpr std::string_view k%s = \"%s\";\n" % (v, v))
        h.append("  static const runtime::Enumeration& Values();\n"
                 "  // Nothing, or a failure with an empty name when value is not allowed.\n"
                 "  static base::Error Validate(std::string_view value, const runtime::Formats* formats = nullptr);\n"
                 "  static base::Error ContextValidate(const base::Cancel* context, std::string_view value,\n"
                 "                                     const runtime::Formats* formats = nullptr);\n};\n")
        h.append("// The membership test, naming a failure after path.\n"
                 "base::Error validate%sEnum(std::string_view path, std::string_view location,\n"
                 "                            std::string_view value);\n" % name)
        c.append("\nconst runtime::Enumeration& %s::Values() {\n"
                 "  static const runtime::Enumeration values(\"%s\", {%s});\n  return values;\n}\n"
                 % (name, name, ", ".join('"%s"' % v for v in values)))
        c.append("\nbase::Error %s::Validate(std::string_view value, const runtime::Formats*) {\n"
                 "  return validate%sEnum(\"\", \"body\", value);\n}\n" % (name, name))
        c.append("\nbase::Error %s::ContextValidate(const base::Cancel*, std::string_view, const runtime::Formats*) {\n"
                 "  return {};\n}\n" % name)
        c.append("\nbase::Error validate%sEnum(std::string_view path, std::string_view location,\n"
                 "                            std::string_view value) {\n"
                 "  return %s::Values().Check(path, location, value);\n}\n" % (name, name))
    h.append("\n}  // namespace cav::vdr::models\n")
    c.append("\n}  // namespace cav::vdr::models\n")
    write(os.path.join(SRC, "models", "enumerations.h"), "".join(h))
    write(os.path.join(SRC, "models", "enumerations.cpp"), "".join(c))


def gen_record(name, desc, fields, checks):
    fname = snake(name)
    nested = sorted({nested_of(f[2]) for f in fields if nested_of(f[2])})
    h = [BANNER, "#pragma once\n\n#include <cstdint>\n#include <optional>\n#include <string>\n#include <string_view>\n\n"
         "#include \"base/env.h\"\n#include \"base/error.h\"\n#include \"cartavokit/entity/models/schema.h\"\n"]
    for n in nested:
        h.append("#include \"vdr/models/%s.h\"\n" % snake(n))
    h.append("#include \"vdr/runtime/validate.h\"\n\nnamespace cav::vdr::models {\n\n")
    h.append("using cartavokit::entity::models::List;\nusing cartavokit::entity::models::RawJson;\n\n")
    h.append("// %s: %s.\nstruct %s {\n" % (name, desc, name))
    for fn, key, t, w in fields:
        e = enum_of(t)
        note = ""
        if e:
            note = "  // %s" % e
        h.append("  %s %s{};%s\n" % (cxx_type(t), fn, note))
    h.append("\n  static const cartavokit::entity::models::RecordSchema& schema();\n\n"
             "  // Nothing when every rule holds, else a failure carrying a\n"
             "  // runtime::ValidationFailureList of every failing check in field order.\n"
             "  base::Error Validate(const runtime::Formats* formats = nullptr) const;\n"
             "  // No rule of this record depends on the context: always nothing.\n"
             "  base::Error ContextValidate(const base::Cancel* context,\n"
             "                              const runtime::Formats* formats = nullptr) const;\n"
             "  // The compact JSON text, with '<', '>' and '&' escaped.\n"
             "  base::Result<std::string> MarshalBinary() const;\n"
             "  // Replaces the record with the one read from data (NUL bytes at either\n"
             "  // end dropped); on failure the record keeps its contents.\n"
             "  base::Error UnmarshalBinary(std::string_view data);\n")
    own = [ck for ck in checks if ck[0] != "req"]
    ctx = [f for f in fields if nested_of(f[2])]
    if own or ctx:
        h.append("\n private:\n")
    for ck in own:
        fn = field_by_key(fields, ck[1])[0]
        h.append("  runtime::Check validate%s(const runtime::Formats* formats) const;\n" % fn)
    for f in ctx:
        h.append("  base::Error contextValidate%s(const base::Cancel* context, const runtime::Formats* formats) const;\n" % f[0])
    h.append("};\n\n}  // namespace cav::vdr::models\n")

    c = [BANNER, "#include \"vdr/models/%s.h\"\n\n#include \"cartavokit/entity/models/schema_builder.h\"\n"
         "#include \"vdr/models/enumerations.h\"\n#include \"vdr/runtime/binary.h\"\n\n"
         "namespace cav::vdr::models {\n" % fname]
    pats = sorted({ck[2] for ck in checks if ck[0] in ("pat", "reqpat")})
    if pats:
        c.append("namespace {\n")
        for i, p in enumerate(pats):
            c.append("const runtime::Pattern& Pattern%d() {\n  static const runtime::Pattern p(R\"(%s)\");\n  return p;\n}\n" % (i, p))
        c.append("}  // namespace\n")
    c.append("\nconst cartavokit::entity::models::RecordSchema& %s::schema() {\n  using Self = %s;\n"
             "%s"
             "  static const cartavokit::entity::models::RecordSchema s(\"%s\", {\n" % (
                 name, name, "  using cartavokit::entity::models::OmitEmpty;\n" if any(f[3] == "s" for f in fields) else "",
                 name))
    for fn, key, t, w in fields:
        if w == "s":
            c.append("      CAV_FIELD(%s, \"%s\", OmitEmpty),\n" % (fn, key))
        else:
            c.append("      CAV_FIELD(%s, \"%s\"),\n" % (fn, key))
    c.append("  });\n  return s;\n}\n")
    # Validate
    c.append("\nbase::Error %s::Validate(const runtime::Formats* formats) const {\n" % name)
    if not checks:
        c.append("  (void)formats;\n  return {};\n}\n")
    else:
        if all(ck[0] == "req" for ck in checks):
            c.append("  (void)formats;\n")
        c.append("  runtime::Checks checks;\n")
        for ck in checks:
            fn = field_by_key(fields, ck[1])[0]
            if ck[0] == "req":
                c.append("  checks.Add(runtime::Required(\"%s\", %s.has_value()));\n" % (ck[1], fn))
            else:
                c.append("  checks.Add(validate%s(formats));\n" % fn)
        c.append("  return std::move(checks).Finish();\n}\n")
    for ck in own:
        f = field_by_key(fields, ck[1])
        fn, key, t = f[0], f[1], f[2]
        c.append("\nruntime::Check %s::validate%s(const runtime::Formats* formats) const {\n" % (name, fn))
        rule = ck[0]
        uses_formats = rule in ("dt", "nested", "reqnested", "items")
        if not uses_formats:
            c.append("  (void)formats;\n")
        if rule == "reqpat":
            c.append("  if (!%s) return runtime::Required(\"%s\", false);\n"
                     "  return runtime::Matches(\"%s\", *%s, Pattern%d());\n" % (fn, key, key, fn, pats.index(ck[2])))
        elif rule == "pat":
            c.append("  if (%s.empty()) return std::nullopt;\n"
                     "  return runtime::Matches(\"%s\", %s, Pattern%d());\n" % (fn, key, fn, pats.index(ck[2])))
        elif rule == "reqlen":
            c.append("  if (!%s) return runtime::Required(\"%s\", false);\n"
                     "  return runtime::Length(\"%s\", *%s, 3, 63);\n" % (fn, key, key, fn))
        elif rule == "dt":
            c.append("  return runtime::DateTimeField(\"%s\", %s, formats);\n" % (key, fn))
        elif rule == "enum":
            c.append("  if (%s.empty()) return std::nullopt;\n"
                     "  return runtime::EnumField(\"%s\", %s, ::cav::vdr::models::%s::Values());\n" % (fn, key, fn, enum_of(t)))
        elif rule == "reqenum":
            c.append("  if (!%s) return runtime::Required(\"%s\", false);\n"
                     "  return runtime::EnumField(\"%s\", *%s, ::cav::vdr::models::%s::Values());\n" % (fn, key, key, fn, enum_of(t)))
        elif rule == "nested":
            c.append("  if (!%s) return std::nullopt;\n"
                     "  return runtime::Nested(%s->Validate(formats));\n" % (fn, fn))
        elif rule == "reqnested":
            c.append("  if (!%s) return runtime::Required(\"%s\", false);\n"
                     "  return runtime::Nested(%s->Validate(formats));\n" % (fn, key, fn))
        elif rule == "items":
            c.append("  // The first failing item ends the check; later items are not checked.\n"
                     "  for (const auto& item : %s) {\n"
                     "    if (base::Error err = item.Validate(formats)) return runtime::Nested(err);\n"
                     "  }\n  return std::nullopt;\n" % fn)
        else:
            raise ValueError(rule)
        c.append("}\n")
    # ContextValidate
    c.append("\nbase::Error %s::ContextValidate(const base::Cancel* context, const runtime::Formats* formats) const {\n" % name)
    if not ctx:
        c.append("  (void)context;\n  (void)formats;\n  return {};\n}\n")
    else:
        for f in ctx:
            c.append("  CAV_RETURN_IF_ERROR(contextValidate%s(context, formats));\n" % f[0])
        c.append("  return {};\n}\n")
    for f in ctx:
        c.append("\nbase::Error %s::contextValidate%s(const base::Cancel* context, const runtime::Formats* formats) const {\n" % (name, f[0]))
        if f[2].startswith("list:"):
            c.append("  for (const auto& item : %s) CAV_RETURN_IF_ERROR(item.ContextValidate(context, formats));\n"
                     "  return {};\n}\n" % f[0])
        else:
            c.append("  if (!%s) return {};\n  return %s->ContextValidate(context, formats);\n}\n" % (f[0], f[0]))
    c.append("\nbase::Result<std::string> %s::MarshalBinary() const { return runtime::MarshalBinary(this); }\n" % name)
    c.append("\nbase::Error %s::UnmarshalBinary(std::string_view data) {\n"
             "  return runtime::UnmarshalBinary(*this, data);\n}\n" % name)
    c.append("\n}  // namespace cav::vdr::models\n")
    write(os.path.join(SRC, "models", fname + ".h"), "".join(h))
    write(os.path.join(SRC, "models", fname + ".cpp"), "".join(c))
    return fname


def gen_models():
    gen_enums()
    files = ["enumerations.cpp"]
    for name, (desc, fields, checks) in RECORDS.items():
        files.append(gen_record(name, desc, fields, checks) + ".cpp")
    hdr = [BANNER, "// Every record of the data-store client.\n#pragma once\n\n"]
    for name in sorted(RECORDS):
        hdr.append("#include \"vdr/models/%s.h\"\n" % snake(name))
    hdr.append("#include \"vdr/models/enumerations.h\"\n")
    write(os.path.join(SRC, "models", "models.h"), "".join(hdr))
    write(os.path.join(SRC, "models", "CMakeLists.txt"),
          "cav_library(NAME cav_vdr_models\n  SOURCES\n" +
          "".join("    %s\n" % f for f in sorted(files)) +
          "  DEPS cav_vdr_runtime cav_cartavokit_entity_models)\n")


# ---------------------------------------------------------------- operations

PARAM_CXX = {"text": "std::string", "str": "std::optional<std::string>", "bool": "std::optional<bool>",
             "int32": "std::optional<std::int32_t>", "csv": "std::optional<std::vector<std::string>>"}


def param_type(p):
    wire, field, where, t = p
    if where == "body":
        return "std::shared_ptr<models::%s>" % t
    return PARAM_CXX[t]


def replies(op):
    """(class suffix, status or None, payload or None, success?) per reply record."""
    out = []
    for code, payload in op["success"]:
        out.append((STATUS_NAMES[code], code, payload, True))
    for code, payload in op["errors"]:
        out.append((STATUS_NAMES[code], code, payload, False))
    out.append(("Default", None, op["default"], False))
    return out


def gen_params(op):
    Op = upper_first(op["id"])
    base = snake(op["id"])
    ns = op["service"]
    cls = Op + "Params"
    bodies = [p for p in op["params"] if p[2] == "body"]
    h = [BANNER, "#pragma once\n\n#include <chrono>\n#include <cstdint>\n#include <memory>\n#include <optional>\n"
         "#include <string>\n#include <vector>\n\n#include \"base/env.h\"\n#include \"base/error.h\"\n#include \"base/http.h\"\n"]
    for b in bodies:
        h.append("#include \"vdr/models/%s.h\"\n" % snake(b[3]))
    h.append("#include \"vdr/runtime/runtime.h\"\n\nnamespace cav::vdr::%s {\n\n" % ns)
    h.append("// The parameters of %s (%s %s). Unset optional parameters stay out of\n"
             "// the request; see WriteToRequest.\nclass %s : public runtime::ParamWriter {\n public:\n"
             % (op["id"], op["method"], op["path"], cls))
    for p in op["params"]:
        h.append("  %s %s;\n" % (param_type(p), p[1]))
    h.append("  std::chrono::milliseconds timeout = runtime::kDefaultTimeout;\n"
             "  // When set, bounds the exchange alone, whatever the time-out.\n"
             "  const base::Cancel* Context = nullptr;\n"
             "  // When set, sends the request instead of the transport's client.\n"
             "  std::shared_ptr<base::http::Client> HTTPClient;\n\n")
    h.append("  // No parameter has a default value.\n  %s& WithDefaults() { return *this; }\n  void SetDefaults() {}\n\n" % cls)
    setters = [("Timeout", "std::chrono::milliseconds", "timeout"), ("Context", "const base::Cancel*", "Context"),
               ("HTTPClient", "std::shared_ptr<base::http::Client>", "HTTPClient")]
    setters += [(p[1], param_type(p), p[1]) for p in op["params"]]
    for name, t, member in setters:
        h.append("  %s& With%s(%s value) {\n    Set%s(std::move(value));\n    return *this;\n  }\n"
                 "  void Set%s(%s value) { %s = std::move(value); }\n" % (cls, name, t, name, name, t, member))
    h.append("\n  // Binds the time-out, then the parameters in the order of their fields.\n"
             "  base::Error WriteToRequest(runtime::ClientRequest& request,\n"
             "                             const runtime::Formats& formats) const override;\n")
    lists = [p for p in op["params"] if p[3] == "csv" and p[2] == "query"]
    if lists:
        h.append("\n private:\n")
        for p in lists:
            h.append("  // The list's items joined by \",\" into one value; nothing for no items.\n"
                     "  std::vector<std::string> bindParam%s(const runtime::Formats& formats) const;\n" % p[1])
    h.append("};\n\n}  // namespace cav::vdr::%s\n" % ns)

    c = [BANNER, "#include \"vdr/%s/%s_parameters.h\"\n\n" % (ns, base)]
    if lists:
        c.append("#include <fmt/format.h>\n#include <fmt/ranges.h>\n\n")
    c.append("namespace cav::vdr::%s {\n\n" % ns)
    c.append("base::Error %s::WriteToRequest(runtime::ClientRequest& request, const runtime::Formats& formats) const {\n"
             "  (void)formats;\n  request.SetTimeout(timeout);\n" % cls)
    for wire, field, where, t in op["params"]:
        if where == "body":
            c.append("  if (%s) request.SetBodyParam({cartavokit::entity::models::Ref(*%s), %s});\n" % (field, field, field))
        elif where == "path":
            c.append("  CAV_RETURN_IF_ERROR(request.SetPathParam(\"%s\", %s));\n" % (wire, field))
        elif t == "str":
            c.append("  if (%s && !%s->empty()) request.SetQueryParam(\"%s\", {*%s});\n" % (field, field, wire, field))
        elif t == "bool":
            c.append("  if (%s) request.SetQueryParam(\"%s\", {*%s ? \"true\" : \"false\"});\n" % (field, wire, field))
        elif t == "int32":
            c.append("  if (%s) request.SetQueryParam(\"%s\", {std::to_string(*%s)});\n" % (field, wire, field))
        elif t == "csv":
            c.append("  if (%s) request.SetQueryParam(\"%s\", bindParam%s(formats));\n" % (field, wire, field))
    c.append("  return {};\n}\n")
    for p in lists:
        c.append("\nstd::vector<std::string> %s::bindParam%s(const runtime::Formats&) const {\n"
                 "  std::vector<std::string> items(%s->begin(), %s->end());\n"
                 "  if (items.empty()) return {};\n"
                 "  return {fmt::format(\"{}\", fmt::join(items, \",\"))};\n}\n" % (cls, p[1], p[1], p[1]))
    c.append("\n}  // namespace cav::vdr::%s\n" % ns)
    write(os.path.join(SRC, ns, base + "_parameters.h"), "".join(h))
    write(os.path.join(SRC, ns, base + "_parameters.cpp"), "".join(c))
    return base + "_parameters.cpp"


def gen_responses(op):
    Op = upper_first(op["id"])
    base = snake(op["id"])
    ns = op["service"]
    recs = replies(op)
    payloads = sorted({r[2] for r in recs if r[2]})
    h = [BANNER, "#pragma once\n\n#include <memory>\n#include <string>\n\n"]
    for p in payloads:
        h.append("#include \"vdr/models/%s.h\"\n" % snake(p))
    h.append("#include \"vdr/runtime/runtime.h\"\n\nnamespace cav::vdr::%s {\n\n" % ns)
    h.append("// Turns the reply of %s into its reply record: the record of a declared\n"
             "// success status is the result, the record of any other status the error\n"
             "// (undeclared 2xx statuses give the default record as the result).\n"
             "class %sReader : public runtime::ResponseReader {\n public:\n"
             "  explicit %sReader(const runtime::Formats* formats) : formats_(formats) {}\n"
             "  runtime::ReadResult ReadResponse(const runtime::ClientResponse& response,\n"
             "                                   const runtime::Consumer& consumer) override;\n\n"
             " private:\n  const runtime::Formats* formats_;\n};\n" % (op["id"], Op, Op))
    for suffix, code, payload, success in recs:
        cls = Op + suffix
        if code is None:
            what = "any status that %s does not declare" % op["id"]
        else:
            what = "status %d" % code
        h.append("\n// %s: %s%s.\n" % (cls, what, "" if payload else ", read without its body"))
        if code is None:
            if payload:
                h.append("class %s : public runtime::DefaultPayloadReply<models::%s> {\n public:\n"
                         "  using DefaultPayloadReply::DefaultPayloadReply;\n" % (cls, payload))
            else:
                h.append("class %s : public runtime::DefaultStatusReply {\n public:\n"
                         "  using DefaultStatusReply::DefaultStatusReply;\n" % cls)
        else:
            if payload:
                h.append("class %s : public runtime::PayloadReply<models::%s> {\n public:\n" % (cls, payload))
            else:
                h.append("class %s : public runtime::Reply {\n public:\n" % cls)
            h.append("  int Code() const override { return %d; }\n" % code)
        h.append("  std::string Error() const override;\n};\n")
    h.append("\n}  // namespace cav::vdr::%s\n" % ns)

    c = [BANNER, "#include \"vdr/%s/%s_responses.h\"\n\nnamespace cav::vdr::%s {\n\n" % (ns, base, ns)]
    c.append("runtime::ReadResult %sReader::ReadResponse(const runtime::ClientResponse& response,\n"
             "                                            const runtime::Consumer& consumer) {\n"
             "  switch (response.status) {\n" % Op)
    for suffix, code, payload, success in recs:
        if code is None:
            continue
        c.append("    case %d:\n      return runtime::ReadDeclared<%s%s>(response, consumer, formats_, %s);\n"
                 % (code, Op, suffix, "true" if success else "false"))
    c.append("    default:\n      return runtime::ReadDefault<%sDefault>(response, consumer, formats_);\n  }\n}\n" % Op)
    for suffix, code, payload, success in recs:
        cls = Op + suffix
        name = op["id"] + (" default" if code is None else suffix)
        c.append("\nstd::string %s::Error() const {\n  return runtime::ReplyText(\"%s\", \"%s\", Code(), \"%s\", %s);\n}\n"
                 % (cls, op["method"], op["path"], name, "PayloadRef()" if payload else "std::nullopt"))
    c.append("\n}  // namespace cav::vdr::%s\n" % ns)
    write(os.path.join(SRC, ns, base + "_responses.h"), "".join(h))
    write(os.path.join(SRC, ns, base + "_responses.cpp"), "".join(c))
    return base + "_responses.cpp"


def method_sig(op, qualified=False):
    Op = upper_first(op["id"])
    ret = "base::Result<%sOK>" % Op if op["id"] != "completeFolderSession" else "base::Result<CompleteFolderSessionResult>"
    if len(op["success"]) == 1:
        code = op["success"][0][0]
        ret = "base::Result<%s%s>" % (Op, STATUS_NAMES[code])
    name = ("Client::" if qualified else "") + Op
    return ret, name, ("const %sParams* params%s, runtime::AuthInfoWriter authInfo%s,\n"
                       "      const std::vector<runtime::ClientOption>& options%s") % (
        Op, "" if qualified else " = nullptr", "" if qualified else " = {}", "" if qualified else " = {}")


def gen_client(ns):
    ops = sorted([o for o in OPERATIONS if o["service"] == ns], key=lambda o: o["id"])
    h = [BANNER, "// The %s service client of the data-store client: one method per REST call.\n"
         "//\n// Each method sends its call once through the transport and returns the\n"
         "// record of the declared success status; any other reply comes back as an\n"
         "// error carrying its reply record (err.As<Record>()). Calls may come from\n"
         "// several threads; only SetTransport changes a client and must not overlap\n"
         "// with calls.\n#pragma once\n\n#include <memory>\n#include <optional>\n#include <vector>\n\n" % ns]
    for o in ops:
        h.append("#include \"vdr/%s/%s_parameters.h\"\n#include \"vdr/%s/%s_responses.h\"\n"
                 % (ns, snake(o["id"]), ns, snake(o["id"])))
    h.append("#include \"vdr/runtime/runtime.h\"\n\nnamespace cav::vdr::%s {\n\n" % ns)
    if ns == "folders":
        h.append("// The two success results of completeFolderSession: exactly one is set.\n"
                 "struct CompleteFolderSessionResult {\n  std::optional<CompleteFolderSessionOK> OK;\n"
                 "  std::optional<CompleteFolderSessionAccepted> Accepted;\n};\n\n")
    h.append("class ClientService {\n public:\n  virtual ~ClientService() = default;\n")
    entries = [(upper_first(o["id"]), o) for o in ops] + [("SetTransport", None)]
    entries.sort(key=lambda e: e[0])
    for name, o in entries:
        if o is None:
            h.append("  virtual void SetTransport(std::shared_ptr<runtime::Transport> transport) = 0;\n")
        else:
            ret, n, args = method_sig(o)
            h.append("  // %s %s\n  virtual %s %s(\n      %s) = 0;\n" % (o["method"], o["path"], ret, n, args))
    h.append("};\n\n// The service client over one transport and format registry.\n"
             "class Client : public ClientService {\n public:\n"
             "  Client(std::shared_ptr<runtime::Transport> transport, const runtime::Formats* formats)\n"
             "      : transport_(std::move(transport)), formats_(formats) {}\n\n")
    for name, o in entries:
        if o is None:
            h.append("  void SetTransport(std::shared_ptr<runtime::Transport> transport) override {\n"
                     "    transport_ = std::move(transport);\n  }\n")
        else:
            ret, n, args = method_sig(o)
            h.append("  %s %s(\n      %s) override;\n" % (ret, n, args))
    h.append("\n private:\n  std::shared_ptr<runtime::Transport> transport_;\n  const runtime::Formats* formats_;\n};\n\n"
             "}  // namespace cav::vdr::%s\n" % ns)

    c = [BANNER, "#include \"vdr/%s/%s_client.h\"\n\nnamespace cav::vdr::%s {\n" % (ns, ns, ns)]
    for o in ops:
        Op = upper_first(o["id"])
        ret, n, args = method_sig(o, qualified=True)
        consumes = o.get("consumes", ["application/json"])
        produces = o.get("produces", ["application/json"])
        c.append("\n%s %s(\n      %s) {\n" % (ret, n, args))
        c.append("  %sParams defaults;\n  if (params == nullptr) params = &defaults;\n"
                 "  %sReader reader(formats_);\n  runtime::ClientOperation op;\n"
                 "  op.id = \"%s\";\n  op.method = \"%s\";\n  op.pathPattern = \"%s\";\n"
                 "  op.producesMediaTypes = {%s};\n  op.consumesMediaTypes = {%s};\n"
                 "  op.schemes = {\"https\"};\n  op.params = params;\n  op.reader = &reader;\n"
                 "  op.authInfo = std::move(authInfo);\n  op.context = params->Context;\n"
                 "  op.client = params->HTTPClient;\n  for (const auto& option : options) option(op);\n"
                 "  CAV_ASSIGN_OR_RETURN(std::shared_ptr<runtime::Reply> result, transport_->Submit(op, *formats_));\n"
                 % (Op, Op, o["id"], o["method"], o["path"],
                    ", ".join('"%s"' % p for p in produces), ", ".join('"%s"' % p for p in consumes)))
        if len(o["success"]) == 1:
            suc = Op + STATUS_NAMES[o["success"][0][0]]
            c.append("  if (auto success = std::dynamic_pointer_cast<%s>(result)) return *success;\n" % suc)
        else:
            c.append("  if (auto ok = std::dynamic_pointer_cast<CompleteFolderSessionOK>(result)) {\n"
                     "    return CompleteFolderSessionResult{*ok, std::nullopt};\n  }\n"
                     "  if (auto accepted = std::dynamic_pointer_cast<CompleteFolderSessionAccepted>(result)) {\n"
                     "    return CompleteFolderSessionResult{std::nullopt, *accepted};\n  }\n")
        c.append("  return runtime::UnexpectedSuccess(\"%s\", std::move(result));\n}\n" % o["id"])
    c.append("\n}  // namespace cav::vdr::%s\n" % ns)
    write(os.path.join(SRC, ns, ns + "_client.h"), "".join(h))
    write(os.path.join(SRC, ns, ns + "_client.cpp"), "".join(c))


def gen_services():
    for ns in SERVICES:
        files = []
        for o in OPERATIONS:
            if o["service"] != ns:
                continue
            files.append(gen_params(o))
            files.append(gen_responses(o))
        gen_client(ns)
        files.append(ns + "_client.cpp")
        write(os.path.join(SRC, ns, "CMakeLists.txt"),
              "cav_library(NAME cav_vdr_%s\n  SOURCES\n" % ns + "".join("    %s\n" % f for f in sorted(files)) +
              "  DEPS cav_vdr_runtime cav_vdr_models fmt::fmt)\n")


# ---------------------------------------------------------------- OpenAPI

def schema_of_type(t):
    if t in ("text", "text?"):
        return {"type": "string"}
    if t in ("int32", "int32?"):
        return {"type": "integer", "format": "int32"}
    if t == "int64":
        return {"type": "integer", "format": "int64"}
    if t == "flag":
        return {"type": "boolean"}
    if t == "datetime":
        return {"type": "string", "format": "date-time"}
    if t == "free":
        return {}
    if t == "freelist":
        return {"type": "array", "items": {}}
    if t == "textlist":
        return {"type": "array", "items": {"type": "string"}}
    if t.startswith("list:"):
        return {"type": "array", "items": {"$ref": "#/definitions/" + t[5:]}}
    if t.startswith("rec:"):
        return {"$ref": "#/definitions/" + t[4:]}
    if enum_of(t):
        return {"$ref": "#/definitions/" + enum_of(t)}
    raise ValueError(t)


def gen_openapi():
    defs = {}
    for name, values in ENUMS.items():
        defs[name] = {"type": "string", "enum": values}
    for name, (desc, fields, checks) in RECORDS.items():
        props = {}
        for fn, key, t, w in fields:
            s = schema_of_type(t)
            # The service writes null for absent values of fields it always writes.
            if w == "a" and "$ref" not in s and s:
                s = dict(s, **{"x-nullable": True})
            props[key] = s
        required = []
        for ck in checks:
            if ck[0] in ("req", "reqpat", "reqlen", "reqenum", "reqnested"):
                required.append(ck[1])
            if ck[0] in ("pat", "reqpat"):
                props[ck[1]] = dict(props[ck[1]], pattern=ck[2])
            if ck[0] == "reqlen":
                props[ck[1]] = dict(props[ck[1]], minLength=3, maxLength=63)
        d = {"type": "object", "description": desc, "properties": props}
        if required:
            d["required"] = required
        defs[name] = d
    paths = {}
    for o in OPERATIONS:
        params = []
        for wire, field, where, t in o["params"]:
            if where == "body":
                params.append({"name": "body", "in": "body", "required": False,
                               "schema": {"$ref": "#/definitions/" + t}})
            elif where == "path":
                params.append({"name": wire, "in": "path", "required": True, "type": "string"})
            else:
                p = {"name": wire, "in": "query", "required": False}
                if t == "str":
                    p["type"] = "string"
                elif t == "bool":
                    p["type"] = "boolean"
                elif t == "int32":
                    p.update(type="integer", format="int32")
                else:
                    p.update(type="array", items={"type": "string"}, collectionFormat="csv")
                params.append(p)
        responses = {}
        for suffix, code, payload, success in replies(o):
            key = "default" if code is None else str(code)
            r = {"description": suffix if code is not None else "Any other status"}
            if payload:
                r["schema"] = {"$ref": "#/definitions/" + payload}
            responses[key] = r
        entry = {"operationId": o["id"], "summary": o["summary"], "tags": [o["service"]],
                 "produces": o.get("produces", ["application/json"]),
                 "parameters": params, "responses": responses}
        if any(p[2] == "body" for p in o["params"]):
            entry["consumes"] = o.get("consumes", ["application/json"])
        paths.setdefault(o["path"], {})[o["method"].lower()] = entry
    doc = {
        "swagger": "2.0",
        "info": {"title": "Valdrin data store", "version": "1.0",
                 "description": "Files, folders, jobs, volume configurations and volumes of the data-store service, "
                                "as the cav client calls them."},
        "basePath": "/",
        "schemes": ["https"],
        "consumes": ["application/json"],
        "produces": ["application/json"],
        "paths": paths,
        "definitions": defs,
    }
    write(os.path.join(ROOT, "tools", "vdr", "openapi.json"), json.dumps(doc, indent=2) + "\n")


if __name__ == "__main__":
    gen_models()
    gen_services()
    gen_openapi()
    if STALE:
        print("not written from the current tables:\n  " + "\n  ".join(STALE))
        sys.exit(1)
