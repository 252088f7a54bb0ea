// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
// The files service client of the data-store client: one method per REST call.
//
// Each method sends its call once through the transport and returns the
// record of the declared success status; any other reply comes back as an
// error carrying its reply record (err.As<Record>()). Calls may come from
// several threads; only SetTransport changes a client and must not overlap
// with calls.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "vdr/files/archive_file_parameters.h"
#include "vdr/files/archive_file_responses.h"
#include "vdr/files/complete_file_upload_parameters.h"
#include "vdr/files/complete_file_upload_responses.h"
#include "vdr/files/create_file_parameters.h"
#include "vdr/files/create_file_responses.h"
#include "vdr/files/delete_file_parameters.h"
#include "vdr/files/delete_file_responses.h"
#include "vdr/files/get_file_parameters.h"
#include "vdr/files/get_file_responses.h"
#include "vdr/files/list_files_parameters.h"
#include "vdr/files/list_files_responses.h"
#include "vdr/files/unarchive_file_parameters.h"
#include "vdr/files/unarchive_file_responses.h"
#include "vdr/files/update_file_parameters.h"
#include "vdr/files/update_file_responses.h"
#include "vdr/runtime/runtime.h"

namespace cav::vdr::files {

class ClientService {
 public:
  virtual ~ClientService() = default;
  // POST /v1/files/{fileId}:archive
  virtual base::Result<ArchiveFileOK> ArchiveFile(
      const ArchiveFileParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) = 0;
  // POST /v1/files/{fileId}:completeUpload
  virtual base::Result<CompleteFileUploadOK> CompleteFileUpload(
      const CompleteFileUploadParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) = 0;
  // POST /v1/files
  virtual base::Result<CreateFileCreated> CreateFile(
      const CreateFileParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) = 0;
  // DELETE /v1/files/{fileId}
  virtual base::Result<DeleteFileNoContent> DeleteFile(
      const DeleteFileParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) = 0;
  // GET /v1/files/{fileId}
  virtual base::Result<GetFileOK> GetFile(
      const GetFileParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) = 0;
  // GET /v1/files
  virtual base::Result<ListFilesOK> ListFiles(
      const ListFilesParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) = 0;
  virtual void SetTransport(std::shared_ptr<runtime::Transport> transport) = 0;
  // POST /v1/files/{fileId}:unarchive
  virtual base::Result<UnarchiveFileAccepted> UnarchiveFile(
      const UnarchiveFileParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) = 0;
  // PATCH /v1/files/{fileId}
  virtual base::Result<UpdateFileOK> UpdateFile(
      const UpdateFileParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) = 0;
};

// The service client over one transport and format registry.
class Client : public ClientService {
 public:
  Client(std::shared_ptr<runtime::Transport> transport, const runtime::Formats* formats)
      : transport_(std::move(transport)), formats_(formats) {}

  base::Result<ArchiveFileOK> ArchiveFile(
      const ArchiveFileParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) override;
  base::Result<CompleteFileUploadOK> CompleteFileUpload(
      const CompleteFileUploadParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) override;
  base::Result<CreateFileCreated> CreateFile(
      const CreateFileParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) override;
  base::Result<DeleteFileNoContent> DeleteFile(
      const DeleteFileParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) override;
  base::Result<GetFileOK> GetFile(
      const GetFileParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) override;
  base::Result<ListFilesOK> ListFiles(
      const ListFilesParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) override;
  void SetTransport(std::shared_ptr<runtime::Transport> transport) override {
    transport_ = std::move(transport);
  }
  base::Result<UnarchiveFileAccepted> UnarchiveFile(
      const UnarchiveFileParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) override;
  base::Result<UpdateFileOK> UpdateFile(
      const UpdateFileParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) override;

 private:
  std::shared_ptr<runtime::Transport> transport_;
  const runtime::Formats* formats_;
};

}  // namespace cav::vdr::files
