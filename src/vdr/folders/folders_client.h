// Written by tools/vdr/generate.py from tools/vdr/tables.py; change the tables, not this file.
// The folders service client of the data-store client: one method per REST call.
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

#include "vdr/folders/archive_folder_parameters.h"
#include "vdr/folders/archive_folder_responses.h"
#include "vdr/folders/complete_folder_session_parameters.h"
#include "vdr/folders/complete_folder_session_responses.h"
#include "vdr/folders/copy_folder_parameters.h"
#include "vdr/folders/copy_folder_responses.h"
#include "vdr/folders/create_folder_parameters.h"
#include "vdr/folders/create_folder_responses.h"
#include "vdr/folders/delete_folder_parameters.h"
#include "vdr/folders/delete_folder_responses.h"
#include "vdr/folders/get_folder_parameters.h"
#include "vdr/folders/get_folder_responses.h"
#include "vdr/folders/get_folder_job_parameters.h"
#include "vdr/folders/get_folder_job_responses.h"
#include "vdr/folders/get_folder_session_parameters.h"
#include "vdr/folders/get_folder_session_responses.h"
#include "vdr/folders/list_folders_parameters.h"
#include "vdr/folders/list_folders_responses.h"
#include "vdr/folders/unarchive_folder_parameters.h"
#include "vdr/folders/unarchive_folder_responses.h"
#include "vdr/folders/update_folder_parameters.h"
#include "vdr/folders/update_folder_responses.h"
#include "vdr/runtime/runtime.h"

namespace cav::vdr::folders {

// The two success results of completeFolderSession: exactly one is set.
struct CompleteFolderSessionResult {
  // Client::CompleteFolderSession fills this struct by position, OK first, so reordering the
  // members means changing both initialisers there. Test which member is set before reading it,
  // since dereferencing an empty optional is undefined behaviour.
  std::optional<CompleteFolderSessionOK> OK;
  // Set when the reply was read as a CompleteFolderSessionAccepted, in which case OK is nullopt.
  std::optional<CompleteFolderSessionAccepted> Accepted;
};

// Abstract form of the client, which lets calling code depend on the calls without depending on
// Client. The REST calls and SetTransport are pure virtual, so a method added here must also be
// implemented in a derived class before that class can be instantiated.
class ClientService {
 public:
  // Virtual so that deleting a Client through a ClientService pointer runs the full destructor and
  // releases its share of the transport.
  virtual ~ClientService() = default;
  // POST /v1/folders/{folderId}:archive
  virtual base::Result<ArchiveFolderAccepted> ArchiveFolder(
      const ArchiveFolderParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) = 0;
  // POST /v1/folders/{folderId}/sessions/{sessionId}:complete
  virtual base::Result<CompleteFolderSessionResult> CompleteFolderSession(
      const CompleteFolderSessionParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) = 0;
  // POST /v1/folders/{folderId}:copy
  virtual base::Result<CopyFolderAccepted> CopyFolder(
      const CopyFolderParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) = 0;
  // POST /v1/folders
  virtual base::Result<CreateFolderCreated> CreateFolder(
      const CreateFolderParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) = 0;
  // DELETE /v1/folders/{folderId}
  virtual base::Result<DeleteFolderAccepted> DeleteFolder(
      const DeleteFolderParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) = 0;
  // GET /v1/folders/{folderId}
  virtual base::Result<GetFolderOK> GetFolder(
      const GetFolderParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) = 0;
  // GET /v1/folders/{folderId}/jobs/{jobId}
  virtual base::Result<GetFolderJobOK> GetFolderJob(
      const GetFolderJobParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) = 0;
  // GET /v1/folders/{folderId}/sessions/{sessionId}
  virtual base::Result<GetFolderSessionOK> GetFolderSession(
      const GetFolderSessionParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) = 0;
  // GET /v1/folders
  virtual base::Result<ListFoldersOK> ListFolders(
      const ListFoldersParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) = 0;
  // Part of the interface so that the transport can be swapped by code that knows only
  // ClientService.
  virtual void SetTransport(std::shared_ptr<runtime::Transport> transport) = 0;
  // POST /v1/folders/{folderId}:unarchive
  virtual base::Result<UnarchiveFolderAccepted> UnarchiveFolder(
      const UnarchiveFolderParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) = 0;
  // PATCH /v1/folders/{folderId}
  virtual base::Result<UpdateFolderOK> UpdateFolder(
      const UpdateFolderParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) = 0;
};

// The service client over one transport and format registry.
class Client : public ClientService {
 public:
  // Takes a share of transport but only borrows formats, which must outlive the client. Both must
  // be non-null by the first call, because the methods call through transport_ and dereference
  // formats_ without a test.
  Client(std::shared_ptr<runtime::Transport> transport, const runtime::Formats* formats)
      : transport_(std::move(transport)), formats_(formats) {}

  // C++ takes default arguments from the static type of the object, not from the override that
  // runs. The defaults are therefore repeated from ClientService and must stay equal to those
  // there, or the same call would behave differently through a base reference and through a
  // Client.
  base::Result<ArchiveFolderAccepted> ArchiveFolder(
      const ArchiveFolderParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) override;
  // Success here still leaves a choice to the caller: look at which member of the result is set.
  base::Result<CompleteFolderSessionResult> CompleteFolderSession(
      const CompleteFolderSessionParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) override;
  base::Result<CopyFolderAccepted> CopyFolder(
      const CopyFolderParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) override;
  // The client keeps no pointer to params after the call, so a caller may pass the address of a
  // local. Null selects a default-constructed CreateFolderParams.
  base::Result<CreateFolderCreated> CreateFolder(
      const CreateFolderParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) override;
  base::Result<DeleteFolderAccepted> DeleteFolder(
      const DeleteFolderParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) override;
  base::Result<GetFolderOK> GetFolder(
      const GetFolderParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) override;
  // An empty authInfo gets no special treatment: it is put into the operation like any other.
  base::Result<GetFolderJobOK> GetFolderJob(
      const GetFolderJobParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) override;
  base::Result<GetFolderSessionOK> GetFolderSession(
      const GetFolderSessionParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) override;
  base::Result<ListFoldersOK> ListFolders(
      const ListFoldersParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) override;
  // Assigning a shared_ptr while another thread reads it is a data race, and the calls use
  // transport_ directly without taking their own copy. The assignment also drops the client's
  // share of the old transport, which is destroyed if that was the last one.
  void SetTransport(std::shared_ptr<runtime::Transport> transport) override {
    transport_ = std::move(transport);
  }
  base::Result<UnarchiveFolderAccepted> UnarchiveFolder(
      const UnarchiveFolderParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) override;
  // A temporary options list written at the call site lives until the full expression ends, and
  // the method has finished its loop over the list before it returns.
  base::Result<UpdateFolderOK> UpdateFolder(
      const UpdateFolderParams* params = nullptr, runtime::AuthInfoWriter authInfo = {},
      const std::vector<runtime::ClientOption>& options = {}) override;

 private:
  // The client's requests go through this pointer, which is read without a lock; SetTransport is
  // what replaces it after construction.
  std::shared_ptr<runtime::Transport> transport_;
  // Not owned. The readers get it as a pointer and Submit as a reference, so both work with the
  // same registry.
  const runtime::Formats* formats_;
};

}  // namespace cav::vdr::folders
