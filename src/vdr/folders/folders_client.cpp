// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/folders/folders_client.h"

namespace cav::vdr::folders {

// Sends each folder operation as one request and gives back its success record by value. The
// methods share one course: replace null params with defaults, describe the call in a
// ClientOperation, let the caller's options alter it, submit it through transport_, then cast the
// reply to a declared success type. An error from Submit returns at once; a reply that passed as
// success but has another type becomes an UnexpectedSuccess error. op holds bare pointers to
// params and to a reader on the stack, so it is valid only during the call.
base::Result<ArchiveFolderAccepted> Client::ArchiveFolder(
      const ArchiveFolderParams* params, runtime::AuthInfoWriter authInfo,
      const std::vector<runtime::ClientOption>& options) {
  // Declared at method scope, not inside the if, because op.params may point to it until Submit
  // returns.
  ArchiveFolderParams defaults;
  if (params == nullptr) params = &defaults;
  ArchiveFolderReader reader(formats_);
  runtime::ClientOperation op;
  op.id = "archiveFolder";
  op.method = "POST";
  op.pathPattern = "/v1/folders/{folderId}:archive";
  op.producesMediaTypes = {"application/json"};
  // Four JSON media types are listed for the body here and in copyFolder, unarchiveFolder and
  // updateFolder; the other operations list application/json alone.
  op.consumesMediaTypes = {"application/*+json", "application/json", "application/json-patch+json", "text/json"};
  op.schemes = {"https"};
  op.params = params;
  op.reader = &reader;
  op.authInfo = std::move(authInfo);
  op.context = params->Context;
  op.client = params->HTTPClient;
  // Options run in order after the fields are set, so an option can replace any of them, such as
  // op.client, and the last one to touch a field wins. If the loop ran earlier, the assignments
  // above would overwrite what the caller chose.
  for (const auto& option : options) option(op);
  // An error from Submit leaves the method here, so the cast below sees only replies that passed
  // as success.
  CAV_ASSIGN_OR_RETURN(std::shared_ptr<runtime::Reply> result, transport_->Submit(op, *formats_));
  // The cast gives null for an unrelated record type, so it doubles as the check. Returning
  // *success copies the record, and the caller holds no share of result.
  if (auto success = std::dynamic_pointer_cast<ArchiveFolderAccepted>(result)) return *success;
  return runtime::UnexpectedSuccess("archiveFolder", std::move(result));
}

// This operation has two success types, so it returns a struct of two optionals instead of a
// single record.
base::Result<CompleteFolderSessionResult> Client::CompleteFolderSession(
      const CompleteFolderSessionParams* params, runtime::AuthInfoWriter authInfo,
      const std::vector<runtime::ClientOption>& options) {
  CompleteFolderSessionParams defaults;
  if (params == nullptr) params = &defaults;
  CompleteFolderSessionReader reader(formats_);
  runtime::ClientOperation op;
  op.id = "completeFolderSession";
  op.method = "POST";
  op.pathPattern = "/v1/folders/{folderId}/sessions/{sessionId}:complete";
  op.producesMediaTypes = {"application/json"};
  op.consumesMediaTypes = {"application/json"};
  op.schemes = {"https"};
  op.params = params;
  op.reader = &reader;
  op.authInfo = std::move(authInfo);
  op.context = params->Context;
  op.client = params->HTTPClient;
  for (const auto& option : options) option(op);
  CAV_ASSIGN_OR_RETURN(std::shared_ptr<runtime::Reply> result, transport_->Submit(op, *formats_));
  // The casts are tried in turn, and each match returns at once with one member set and the other
  // nullopt. That keeps the rule that exactly one of the two is set.
  if (auto ok = std::dynamic_pointer_cast<CompleteFolderSessionOK>(result)) {
    return CompleteFolderSessionResult{*ok, std::nullopt};
  }
  if (auto accepted = std::dynamic_pointer_cast<CompleteFolderSessionAccepted>(result)) {
    // Members are filled by position, so nullopt has to come first here to leave OK empty.
    return CompleteFolderSessionResult{std::nullopt, *accepted};
  }
  // Reached when neither success type matched; result can be moved because nothing reads it
  // afterwards.
  return runtime::UnexpectedSuccess("completeFolderSession", std::move(result));
}

base::Result<CopyFolderAccepted> Client::CopyFolder(
      const CopyFolderParams* params, runtime::AuthInfoWriter authInfo,
      const std::vector<runtime::ClientOption>& options) {
  CopyFolderParams defaults;
  // Has to come before op.context and op.client are set, since those lines read through params
  // without a null test.
  if (params == nullptr) params = &defaults;
  CopyFolderReader reader(formats_);
  runtime::ClientOperation op;
  op.id = "copyFolder";
  op.method = "POST";
  op.pathPattern = "/v1/folders/{folderId}:copy";
  op.producesMediaTypes = {"application/json"};
  op.consumesMediaTypes = {"application/*+json", "application/json", "application/json-patch+json", "text/json"};
  op.schemes = {"https"};
  op.params = params;
  op.reader = &reader;
  op.authInfo = std::move(authInfo);
  op.context = params->Context;
  op.client = params->HTTPClient;
  for (const auto& option : options) option(op);
  // A 404 is made an error record by CopyFolderReader and returns here. A 200, which copyFolder
  // does not declare, goes on as a CopyFolderDefault and fails the cast below.
  CAV_ASSIGN_OR_RETURN(std::shared_ptr<runtime::Reply> result, transport_->Submit(op, *formats_));
  if (auto success = std::dynamic_pointer_cast<CopyFolderAccepted>(result)) return *success;
  return runtime::UnexpectedSuccess("copyFolder", std::move(result));
}

base::Result<CreateFolderCreated> Client::CreateFolder(
      const CreateFolderParams* params, runtime::AuthInfoWriter authInfo,
      const std::vector<runtime::ClientOption>& options) {
  CreateFolderParams defaults;
  if (params == nullptr) params = &defaults;
  CreateFolderReader reader(formats_);
  runtime::ClientOperation op;
  op.id = "createFolder";
  // createFolder and listFolders share the path /v1/folders, so the method is what tells them
  // apart.
  op.method = "POST";
  op.pathPattern = "/v1/folders";
  op.producesMediaTypes = {"application/json"};
  op.consumesMediaTypes = {"application/json"};
  op.schemes = {"https"};
  // CreateFolderParams::WriteToRequest leaves out the body when Body is unset, and the include
  // query parameter when it is unset or empty. Nothing in this method rejects such params before
  // the request is submitted.
  op.params = params;
  op.reader = &reader;
  op.authInfo = std::move(authInfo);
  op.context = params->Context;
  op.client = params->HTTPClient;
  for (const auto& option : options) option(op);
  CAV_ASSIGN_OR_RETURN(std::shared_ptr<runtime::Reply> result, transport_->Submit(op, *formats_));
  if (auto success = std::dynamic_pointer_cast<CreateFolderCreated>(result)) return *success;
  return runtime::UnexpectedSuccess("createFolder", std::move(result));
}

// The success status is 202, which in HTTP means that the request was accepted, not that its work
// is finished. A returned record therefore does not prove that the folder is already gone.
base::Result<DeleteFolderAccepted> Client::DeleteFolder(
      const DeleteFolderParams* params, runtime::AuthInfoWriter authInfo,
      const std::vector<runtime::ClientOption>& options) {
  DeleteFolderParams defaults;
  if (params == nullptr) params = &defaults;
  DeleteFolderReader reader(formats_);
  runtime::ClientOperation op;
  op.id = "deleteFolder";
  op.method = "DELETE";
  op.pathPattern = "/v1/folders/{folderId}";
  op.producesMediaTypes = {"application/json"};
  op.consumesMediaTypes = {"application/json"};
  op.schemes = {"https"};
  op.params = params;
  op.reader = &reader;
  // authInfo was taken by value and is moved on here, so later code in the method must use
  // op.authInfo instead.
  op.authInfo = std::move(authInfo);
  op.context = params->Context;
  op.client = params->HTTPClient;
  for (const auto& option : options) option(op);
  CAV_ASSIGN_OR_RETURN(std::shared_ptr<runtime::Reply> result, transport_->Submit(op, *formats_));
  if (auto success = std::dynamic_pointer_cast<DeleteFolderAccepted>(result)) return *success;
  return runtime::UnexpectedSuccess("deleteFolder", std::move(result));
}

base::Result<GetFolderOK> Client::GetFolder(
      const GetFolderParams* params, runtime::AuthInfoWriter authInfo,
      const std::vector<runtime::ClientOption>& options) {
  GetFolderParams defaults;
  if (params == nullptr) params = &defaults;
  // A new reader per call means that concurrent calls share no reader; they have only the formats_
  // pointer in common.
  GetFolderReader reader(formats_);
  runtime::ClientOperation op;
  op.id = "getFolder";
  op.method = "GET";
  // deleteFolder and updateFolder use the same pattern. The placeholder is not filled here: op
  // carries the pattern and the params separately to the transport.
  op.pathPattern = "/v1/folders/{folderId}";
  op.producesMediaTypes = {"application/json"};
  op.consumesMediaTypes = {"application/json"};
  op.schemes = {"https"};
  op.params = params;
  op.reader = &reader;
  op.authInfo = std::move(authInfo);
  op.context = params->Context;
  op.client = params->HTTPClient;
  for (const auto& option : options) option(op);
  CAV_ASSIGN_OR_RETURN(std::shared_ptr<runtime::Reply> result, transport_->Submit(op, *formats_));
  if (auto success = std::dynamic_pointer_cast<GetFolderOK>(result)) return *success;
  return runtime::UnexpectedSuccess("getFolder", std::move(result));
}

base::Result<GetFolderJobOK> Client::GetFolderJob(
      const GetFolderJobParams* params, runtime::AuthInfoWriter authInfo,
      const std::vector<runtime::ClientOption>& options) {
  GetFolderJobParams defaults;
  if (params == nullptr) params = &defaults;
  GetFolderJobReader reader(formats_);
  runtime::ClientOperation op;
  op.id = "getFolderJob";
  op.method = "GET";
  // A job is addressed together with its folder, so this path has two placeholders.
  op.pathPattern = "/v1/folders/{folderId}/jobs/{jobId}";
  op.producesMediaTypes = {"application/json"};
  op.consumesMediaTypes = {"application/json"};
  op.schemes = {"https"};
  op.params = params;
  op.reader = &reader;
  op.authInfo = std::move(authInfo);
  op.context = params->Context;
  op.client = params->HTTPClient;
  for (const auto& option : options) option(op);
  CAV_ASSIGN_OR_RETURN(std::shared_ptr<runtime::Reply> result, transport_->Submit(op, *formats_));
  if (auto success = std::dynamic_pointer_cast<GetFolderJobOK>(result)) return *success;
  return runtime::UnexpectedSuccess("getFolderJob", std::move(result));
}

base::Result<GetFolderSessionOK> Client::GetFolderSession(
      const GetFolderSessionParams* params, runtime::AuthInfoWriter authInfo,
      const std::vector<runtime::ClientOption>& options) {
  GetFolderSessionParams defaults;
  if (params == nullptr) params = &defaults;
  GetFolderSessionReader reader(formats_);
  runtime::ClientOperation op;
  op.id = "getFolderSession";
  op.method = "GET";
  // The same path with the suffix :complete is what completeFolderSession posts to.
  op.pathPattern = "/v1/folders/{folderId}/sessions/{sessionId}";
  op.producesMediaTypes = {"application/json"};
  op.consumesMediaTypes = {"application/json"};
  op.schemes = {"https"};
  op.params = params;
  op.reader = &reader;
  op.authInfo = std::move(authInfo);
  op.context = params->Context;
  op.client = params->HTTPClient;
  for (const auto& option : options) option(op);
  CAV_ASSIGN_OR_RETURN(std::shared_ptr<runtime::Reply> result, transport_->Submit(op, *formats_));
  if (auto success = std::dynamic_pointer_cast<GetFolderSessionOK>(result)) return *success;
  return runtime::UnexpectedSuccess("getFolderSession", std::move(result));
}

base::Result<ListFoldersOK> Client::ListFolders(
      const ListFoldersParams* params, runtime::AuthInfoWriter authInfo,
      const std::vector<runtime::ClientOption>& options) {
  ListFoldersParams defaults;
  if (params == nullptr) params = &defaults;
  ListFoldersReader reader(formats_);
  runtime::ClientOperation op;
  op.id = "listFolders";
  op.method = "GET";
  op.pathPattern = "/v1/folders";
  op.producesMediaTypes = {"application/json"};
  op.consumesMediaTypes = {"application/json"};
  op.schemes = {"https"};
  op.params = params;
  op.reader = &reader;
  op.authInfo = std::move(authInfo);
  op.context = params->Context;
  op.client = params->HTTPClient;
  for (const auto& option : options) option(op);
  CAV_ASSIGN_OR_RETURN(std::shared_ptr<runtime::Reply> result, transport_->Submit(op, *formats_));
  // The listing comes back as the one record of this reply; the method sends no further request
  // for more entries.
  if (auto success = std::dynamic_pointer_cast<ListFoldersOK>(result)) return *success;
  return runtime::UnexpectedSuccess("listFolders", std::move(result));
}

base::Result<UnarchiveFolderAccepted> Client::UnarchiveFolder(
      const UnarchiveFolderParams* params, runtime::AuthInfoWriter authInfo,
      const std::vector<runtime::ClientOption>& options) {
  UnarchiveFolderParams defaults;
  if (params == nullptr) params = &defaults;
  UnarchiveFolderReader reader(formats_);
  runtime::ClientOperation op;
  op.id = "unarchiveFolder";
  op.method = "POST";
  // The suffix belongs to the same path segment as the id: for a folderId of 42 the path is
  // /v1/folders/42:unarchive. A slash before the colon would address a different path.
  op.pathPattern = "/v1/folders/{folderId}:unarchive";
  op.producesMediaTypes = {"application/json"};
  op.consumesMediaTypes = {"application/*+json", "application/json", "application/json-patch+json", "text/json"};
  op.schemes = {"https"};
  op.params = params;
  op.reader = &reader;
  op.authInfo = std::move(authInfo);
  op.context = params->Context;
  op.client = params->HTTPClient;
  for (const auto& option : options) option(op);
  CAV_ASSIGN_OR_RETURN(std::shared_ptr<runtime::Reply> result, transport_->Submit(op, *formats_));
  if (auto success = std::dynamic_pointer_cast<UnarchiveFolderAccepted>(result)) return *success;
  return runtime::UnexpectedSuccess("unarchiveFolder", std::move(result));
}

base::Result<UpdateFolderOK> Client::UpdateFolder(
      const UpdateFolderParams* params, runtime::AuthInfoWriter authInfo,
      const std::vector<runtime::ClientOption>& options) {
  UpdateFolderParams defaults;
  if (params == nullptr) params = &defaults;
  UpdateFolderReader reader(formats_);
  runtime::ClientOperation op;
  op.id = "updateFolder";
  op.method = "PATCH";
  op.pathPattern = "/v1/folders/{folderId}";
  op.producesMediaTypes = {"application/json"};
  // The list admits JSON Patch documents (application/json-patch+json) beside plain JSON. Which
  // type a request carries is not chosen in this method.
  op.consumesMediaTypes = {"application/*+json", "application/json", "application/json-patch+json", "text/json"};
  op.schemes = {"https"};
  op.params = params;
  op.reader = &reader;
  op.authInfo = std::move(authInfo);
  op.context = params->Context;
  op.client = params->HTTPClient;
  for (const auto& option : options) option(op);
  CAV_ASSIGN_OR_RETURN(std::shared_ptr<runtime::Reply> result, transport_->Submit(op, *formats_));
  if (auto success = std::dynamic_pointer_cast<UpdateFolderOK>(result)) return *success;
  // Names the operation in the error and hands over the reply, so the caller can still get at the
  // record that arrived.
  return runtime::UnexpectedSuccess("updateFolder", std::move(result));
}

}  // namespace cav::vdr::folders
