// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
#include "vdr/files/files_client.h"

namespace cav::vdr::files {

// Sends the REST calls of the files service, all by the same path: a null params is replaced by a
// local default, a reader and an operation are set up on the stack, the caller's options edit the
// operation, and the transport submits it. The reply is then cast to the call's success record and
// returned, or else handed to runtime::UnexpectedSuccess. Calls only read transport_ and formats_
// and keep their working state in locals. The operation points at the reader and params without
// owning them, so both must live until Submit returns.
base::Result<ArchiveFileOK> Client::ArchiveFile(
      const ArchiveFileParams* params, runtime::AuthInfoWriter authInfo,
      const std::vector<runtime::ClientOption>& options) {
  ArchiveFileParams defaults;
  // defaults lives until the method returns, so the pointer stays valid through Submit, and the
  // params-> reads below need no null check.
  if (params == nullptr) params = &defaults;
  ArchiveFileReader reader(formats_);
  runtime::ClientOperation op;
  op.id = "archiveFile";
  op.method = "POST";
  op.pathPattern = "/v1/files/{fileId}:archive";
  op.producesMediaTypes = {"application/json"};
  op.consumesMediaTypes = {"application/*+json", "application/json", "application/json-patch+json", "text/json"};
  op.schemes = {"https"};
  op.params = params;
  op.reader = &reader;
  op.authInfo = std::move(authInfo);
  op.context = params->Context;
  op.client = params->HTTPClient;
  // Options run after the fields above are set and in vector order, so an option can replace any
  // of them, and a later option wins over an earlier one that sets the same field.
  for (const auto& option : options) option(op);
  // A failed Submit returns its error from here, so the cast below sees only replies that the
  // transport passed on as results.
  CAV_ASSIGN_OR_RETURN(std::shared_ptr<runtime::Reply> result, transport_->Submit(op, *formats_));
  if (auto success = std::dynamic_pointer_cast<ArchiveFileOK>(result)) return *success;
  return runtime::UnexpectedSuccess("archiveFile", std::move(result));
}

base::Result<CompleteFileUploadOK> Client::CompleteFileUpload(
      const CompleteFileUploadParams* params, runtime::AuthInfoWriter authInfo,
      const std::vector<runtime::ClientOption>& options) {
  CompleteFileUploadParams defaults;
  if (params == nullptr) params = &defaults;
  CompleteFileUploadReader reader(formats_);
  runtime::ClientOperation op;
  op.id = "completeFileUpload";
  op.method = "POST";
  // The part after the colon is all that sets this path apart from those of archiveFile and
  // unarchiveFile, which are POST calls too.
  op.pathPattern = "/v1/files/{fileId}:completeUpload";
  op.producesMediaTypes = {"application/json"};
  op.consumesMediaTypes = {"application/*+json", "application/json", "application/json-patch+json", "text/json"};
  op.schemes = {"https"};
  op.params = params;
  op.reader = &reader;
  op.authInfo = std::move(authInfo);
  op.context = params->Context;
  op.client = params->HTTPClient;
  for (const auto& option : options) option(op);
  // formats_ is dereferenced here, so it must be non-null and outlive the call; the client holds
  // it as a plain pointer.
  CAV_ASSIGN_OR_RETURN(std::shared_ptr<runtime::Reply> result, transport_->Submit(op, *formats_));
  if (auto success = std::dynamic_pointer_cast<CompleteFileUploadOK>(result)) return *success;
  return runtime::UnexpectedSuccess("completeFileUpload", std::move(result));
}

base::Result<CreateFileCreated> Client::CreateFile(
      const CreateFileParams* params, runtime::AuthInfoWriter authInfo,
      const std::vector<runtime::ClientOption>& options) {
  CreateFileParams defaults;
  if (params == nullptr) params = &defaults;
  CreateFileReader reader(formats_);
  runtime::ClientOperation op;
  op.id = "createFile";
  op.method = "POST";
  // This pattern has no {fileId}. listFiles uses the same path, and only the method, POST against
  // GET, tells the two calls apart.
  op.pathPattern = "/v1/files";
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
  // The pointer form of the cast gives null on a type mismatch instead of throwing, so any other
  // record falls through to the line below.
  if (auto success = std::dynamic_pointer_cast<CreateFileCreated>(result)) return *success;
  return runtime::UnexpectedSuccess("createFile", std::move(result));
}

base::Result<DeleteFileNoContent> Client::DeleteFile(
      const DeleteFileParams* params, runtime::AuthInfoWriter authInfo,
      const std::vector<runtime::ClientOption>& options) {
  DeleteFileParams defaults;
  if (params == nullptr) params = &defaults;
  DeleteFileReader reader(formats_);
  runtime::ClientOperation op;
  op.id = "deleteFile";
  op.method = "DELETE";
  op.pathPattern = "/v1/files/{fileId}";
  op.producesMediaTypes = {"application/json", "text/json", "text/plain"};
  op.consumesMediaTypes = {"application/json"};
  op.schemes = {"https"};
  op.params = params;
  op.reader = &reader;
  op.authInfo = std::move(authInfo);
  op.context = params->Context;
  op.client = params->HTTPClient;
  for (const auto& option : options) option(op);
  CAV_ASSIGN_OR_RETURN(std::shared_ptr<runtime::Reply> result, transport_->Submit(op, *formats_));
  // A 204 gives DeleteFileNoContent and returns here. A 202 is not declared, so the reader gives
  // DeleteFileDefault as a result, the cast yields null and UnexpectedSuccess takes it. A 404 is
  // read as an error and leaves at the Submit line.
  if (auto success = std::dynamic_pointer_cast<DeleteFileNoContent>(result)) return *success;
  return runtime::UnexpectedSuccess("deleteFile", std::move(result));
}

base::Result<GetFileOK> Client::GetFile(
      const GetFileParams* params, runtime::AuthInfoWriter authInfo,
      const std::vector<runtime::ClientOption>& options) {
  GetFileParams defaults;
  // With the defaults the file ID is an empty string and the optional parameters are unset, so
  // WriteToRequest has only the time-out and that empty ID to bind.
  if (params == nullptr) params = &defaults;
  GetFileReader reader(formats_);
  runtime::ClientOperation op;
  op.id = "getFile";
  op.method = "GET";
  op.pathPattern = "/v1/files/{fileId}";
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
  if (auto success = std::dynamic_pointer_cast<GetFileOK>(result)) return *success;
  return runtime::UnexpectedSuccess("getFile", std::move(result));
}

base::Result<ListFilesOK> Client::ListFiles(
      const ListFilesParams* params, runtime::AuthInfoWriter authInfo,
      const std::vector<runtime::ClientOption>& options) {
  ListFilesParams defaults;
  if (params == nullptr) params = &defaults;
  ListFilesReader reader(formats_);
  runtime::ClientOperation op;
  op.id = "listFiles";
  op.method = "GET";
  op.pathPattern = "/v1/files";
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
  // Only a 200 gives ListFilesOK; any other 2xx arrives as ListFilesDefault and goes on to
  // UnexpectedSuccess.
  if (auto success = std::dynamic_pointer_cast<ListFilesOK>(result)) return *success;
  return runtime::UnexpectedSuccess("listFiles", std::move(result));
}

base::Result<UnarchiveFileAccepted> Client::UnarchiveFile(
      const UnarchiveFileParams* params, runtime::AuthInfoWriter authInfo,
      const std::vector<runtime::ClientOption>& options) {
  UnarchiveFileParams defaults;
  if (params == nullptr) params = &defaults;
  UnarchiveFileReader reader(formats_);
  runtime::ClientOperation op;
  op.id = "unarchiveFile";
  op.method = "POST";
  op.pathPattern = "/v1/files/{fileId}:unarchive";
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
  // The success record is UnarchiveFileAccepted, not an OK record as in ArchiveFile. This type
  // must match the one the reader builds for success, or successful replies would end in
  // UnexpectedSuccess.
  if (auto success = std::dynamic_pointer_cast<UnarchiveFileAccepted>(result)) return *success;
  return runtime::UnexpectedSuccess("unarchiveFile", std::move(result));
}

base::Result<UpdateFileOK> Client::UpdateFile(
      const UpdateFileParams* params, runtime::AuthInfoWriter authInfo,
      const std::vector<runtime::ClientOption>& options) {
  UpdateFileParams defaults;
  if (params == nullptr) params = &defaults;
  UpdateFileReader reader(formats_);
  runtime::ClientOperation op;
  op.id = "updateFile";
  // PATCH separates this call from getFile and deleteFile, which use the same path pattern.
  op.method = "PATCH";
  op.pathPattern = "/v1/files/{fileId}";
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
  if (auto success = std::dynamic_pointer_cast<UpdateFileOK>(result)) return *success;
  // The literal repeats the ID set above, so it stays the same even if an option changed op.id.
  return runtime::UnexpectedSuccess("updateFile", std::move(result));
}

}  // namespace cav::vdr::files
