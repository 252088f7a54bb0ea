"""The data-store service's interface: records, enumerations and operations.

generate.py turns these tables into the client's C++ sources under src/vdr
and into the OpenAPI 2.0 document tools/vdr/openapi.json that the tests
serve with the mock server. Edit the tables, then run generate.py.
"""

# Enumerations: allowed values in list order.
ENUMS = {
    "ArchiveStatuses": ["None", "Archived", "Unarchiving"],
    "FileArchiveStorageTier": ["Archive", "DeepArchive"],
    "FileStatus": ["Partial", "Available", "Archived", "Unarchiving"],
    "FolderArchiveStorageTier": ["Archive", "DeepArchive"],
    "GracePeriodEndAction": ["None", "Archive", "DeepArchive", "Delete"],
    "JobOperationType": ["Unknown", "FolderArchive", "FolderUnarchive", "FolderDelete", "FolderCopy"],
    "JobProgressStatus": ["Pending", "InProgress", "Completed", "Failed"],
    "JobStatus": ["None", "Archiving", "Unarchiving", "Deleting"],
    "SessionStatus": ["Open", "Closed", "Completed"],
    "StorageTier": ["None", "Standard", "Archive", "DeepArchive"],
    "VolumeConfigurationOnlineStatus": ["Initializing", "Ok", "Error"],
}

# Field types:
#   text, text?        a text; "?" marks one held present or absent
#   int32, int32?, int64, flag, datetime, free (any JSON value)
#   textlist, freelist, list:R (records), rec:R (a nested record, present or absent)
#   enum:E, enum?:E    a text of enumeration E
# Written: "s" left out when unset, "a" always written (null when absent).
# Each row: field name, JSON key, type, written.

FILE_COMMON_HEAD = [
    ("ArchiveStatus", "archiveStatus", "enum:ArchiveStatuses", "s"),
    ("CreatedBy", "createdBy", "text", "s"),
    ("ETag", "eTag", "text", "s"),
    ("Format", "format", "text", "s"),
    ("FormatEdam", "formatEdam", "text", "s"),
    ("ID", "id", "text", "s"),
    ("InheritedACL", "inheritedAcl", "textlist", "a"),
    ("IsUploaded", "isUploaded", "flag", "s"),
    ("LifeCycle", "lifeCycle", "rec:FileLifeCycleSettings", "s"),
    ("Metadata", "metadata", "free", "s"),
    ("ModifiedBy", "modifiedBy", "text", "s"),
    ("Name", "name", "text", "s"),
]
FILE_COMMON_TAIL = [
    ("SizeInBytes", "sizeInBytes", "int64", "s"),
    ("Status", "status", "enum:FileStatus", "s"),
    ("StorageTier", "storageTier", "enum:StorageTier", "s"),
    ("SubTenantID", "subTenantId", "text", "s"),
    ("TenantID", "tenantId", "text", "s"),
    ("TimeArchived", "timeArchived", "datetime", "s"),
    ("TimeCreated", "timeCreated", "datetime", "s"),
    ("TimeModified", "timeModified", "datetime", "s"),
    ("Type", "type", "text", "s"),
    ("Urn", "urn", "text", "s"),
    ("VolumeConfigurationName", "volumeConfigurationName", "text", "s"),
    ("VolumeID", "volumeId", "text", "s"),
]

FOLDER_HEAD = [
    ("ACL", "acl", "textlist", "a"),
    ("ArchiveJobStorageTier", "archiveJobStorageTier", "enum:StorageTier", "s"),
    ("CreatedBy", "createdBy", "text", "s"),
    ("ID", "id", "text", "s"),
    ("InheritedACL", "inheritedAcl", "textlist", "a"),
    ("JobID", "jobId", "text", "s"),
    ("JobStatus", "jobStatus", "enum:JobStatus", "s"),
    ("Metadata", "metadata", "free", "s"),
    ("ModifiedBy", "modifiedBy", "text", "s"),
    ("Name", "name", "text", "s"),
]
FOLDER_TAIL = [
    ("ParentFolderID", "parentFolderId", "text", "s"),
    ("Path", "path", "text", "s"),
    ("SubTenantID", "subTenantId", "text", "s"),
    ("TenantID", "tenantId", "text", "s"),
    ("TimeCreated", "timeCreated", "datetime", "s"),
    ("TimeModified", "timeModified", "datetime", "s"),
    ("Urn", "urn", "text", "s"),
    ("VolumeID", "volumeId", "text", "s"),
    ("VolumeMetadata", "volumeMetadata", "free", "s"),
    ("VolumeName", "volumeName", "text", "s"),
]

VOLUME_FIELDS = [
    ("CreatedBy", "createdBy", "text", "s"),
    ("ID", "id", "text", "s"),
    ("InheritedACL", "inheritedAcl", "textlist", "a"),
    ("JobStatus", "jobStatus", "enum:JobStatus", "s"),
    ("LifeCycle", "lifeCycle", "rec:VolumeLifeCycleSettings", "s"),
    ("Metadata", "metadata", "free", "s"),
    ("ModifiedBy", "modifiedBy", "text", "s"),
    ("Name", "name", "text", "s"),
    ("RootFolderID", "rootFolderId", "text", "s"),
    ("RootKeyPrefix", "rootKeyPrefix", "text", "s"),
    ("SubTenantID", "subTenantId", "text", "s"),
    ("TenantID", "tenantId", "text", "s"),
    ("TimeCreated", "timeCreated", "datetime", "s"),
    ("TimeModified", "timeModified", "datetime", "s"),
    ("Urn", "urn", "text", "s"),
    ("VolumeConfigurationName", "volumeConfigurationName", "text", "s"),
]


def _insert_after(fields, after, new):
    out = []
    for f in fields:
        out.append(f)
        if f[0] == after:
            out.extend(new)
    return out


LIST_FIELDS = lambda item: [
    ("FirstPageToken", "firstPageToken", "text", "s"),
    ("ItemCount", "itemCount", "int32", "s"),
    ("Items", "items", "list:" + item, "a"),
    ("LastPageToken", "lastPageToken", "text", "s"),
    ("NextPageToken", "nextPageToken", "text", "s"),
    ("PrevPageToken", "prevPageToken", "text", "s"),
    ("TotalItemCount", "totalItemCount", "int64", "s"),
    ("TotalPageCount", "totalPageCount", "int64", "s"),
]

# Patterns of the validation rules.
KEY_PREFIX = "^[^/].*$"
NAME = "^[^/]+$"
ROOT_KEY = "^(/)$|^([^/].*[/])$"

# Records: name -> (description, fields, checks). Checks run in the order
# given; each is (rule, JSON key[, argument]):
#   req          required, nothing else
#   reqpat P     required, then pattern P on any present text
#   reqlen       required, then 3 to 63 characters
#   pat P        pattern P on a non-empty text
#   dt           date-time format on a set value
#   enum         enumeration of the field's type on a non-empty text
#   reqenum      required, then the enumeration on any present text
#   nested       the nested record's rules when present
#   reqnested    required, then the nested record's rules
#   items        each item's rules; the first failing item ends the check
RECORDS = {
    "CreateFileRequest": ("the body of createFile: a new file in a folder or volume", [
        ("FolderPath", "folderPath", "text", "s"),
        ("Format", "format", "text", "s"),
        ("FormatEdam", "formatEdam", "text", "s"),
        ("Metadata", "metadata", "free", "s"),
        ("Name", "name", "text?", "a"),
        ("Type", "type", "text", "s"),
        ("VolumeID", "volumeId", "text", "s"),
        ("VolumeName", "volumeName", "text", "s"),
    ], [("reqpat", "name", NAME)]),
    "UpdateFileRequest": ("the body of updateFile: the changeable attributes of a file", [
        ("Format", "format", "text", "s"),
        ("FormatEdam", "formatEdam", "text", "s"),
        ("LifeCycle", "lifeCycle", "rec:FileLifeCycleSettings", "s"),
        ("Metadata", "metadata", "free", "s"),
        ("Type", "type", "text", "s"),
    ], [("nested", "lifeCycle")]),
    "FileArchiveRequest": ("the body of archiveFile: the archive tier to move the file to", [
        ("StorageTier", "storageTier", "enum?:FileArchiveStorageTier", "a"),
    ], [("reqenum", "storageTier")]),
    "FileUnarchiveRequest": ("the body of unarchiveFile: the restore speed, a free text", [
        ("RestoreSpeed", "restoreSpeed", "text?", "a"),
    ], [("req", "restoreSpeed")]),
    "FileUploadCompleteRequest": ("the body of completeFileUpload: the multipart upload to close and the tag of every uploaded part", [
        ("MultipartUploadID", "multipartUploadId", "text", "s"),
        ("PartEtags", "partEtags", "list:PartEtag", "a"),
    ], []),
    "CreateFolderRequest": ("the body of createFolder", [
        ("ACL", "acl", "textlist", "a"),
        ("FolderPath", "folderPath", "text", "s"),
        ("Metadata", "metadata", "free", "s"),
        ("Name", "name", "text?", "a"),
        ("VolumeID", "volumeId", "text", "s"),
        ("VolumeName", "volumeName", "text", "s"),
    ], [("reqpat", "name", NAME)]),
    "FolderUpdateRequest": ("the body of updateFolder", [
        ("ACL", "acl", "textlist", "a"),
        ("Metadata", "metadata", "free", "s"),
    ], []),
    "FolderArchiveRequest": ("the body of archiveFolder", [
        ("StorageTier", "storageTier", "enum?:FolderArchiveStorageTier", "a"),
    ], [("reqenum", "storageTier")]),
    "FolderUnarchiveRequest": ("the body of unarchiveFolder", [
        ("RestoreSpeed", "restoreSpeed", "text?", "a"),
    ], [("req", "restoreSpeed")]),
    "FolderCopyRequest": ("the body of copyFolder: the folder to copy into and an optional new name", [
        ("DestinationFolderName", "destinationFolderName", "text", "s"),
        ("TargetParentFolderID", "targetParentFolderId", "text?", "a"),
    ], [("pat", "destinationFolderName", NAME), ("req", "targetParentFolderId")]),
    "CompleteSessionRequest": ("the body of completeFolderSession: the number of files the upload session is expected to hold", [
        ("ExpectedSessionFileCount", "expectedSessionFileCount", "int32?", "a"),
    ], [("req", "expectedSessionFileCount")]),
    "CreateVolumeRequest": ("the body of createVolume", [
        ("LifeCycle", "lifeCycle", "rec:VolumeLifeCycleSettings", "s"),
        ("Metadata", "metadata", "free", "s"),
        ("Name", "name", "text?", "a"),
        ("RootKeyPrefix", "rootKeyPrefix", "text", "s"),
        ("VolumeConfigurationName", "volumeConfigurationName", "text", "s"),
    ], [("nested", "lifeCycle"), ("req", "name"), ("pat", "rootKeyPrefix", ROOT_KEY)]),
    "CreateVolumeConfigurationRequest": ("the body of createVolumeConfiguration", [
        ("Name", "name", "text?", "a"),
        ("ObjectStoreSettings", "objectStoreSettings", "rec:ObjectStoreSettings", "a"),
    ], [("req", "name"), ("reqnested", "objectStoreSettings")]),
    "FileResponse": ("a file; the payload of archiveFile, completeFileUpload, getFile and unarchiveFile, and the item of FileListResponse",
        FILE_COMMON_HEAD + [
            ("ParentFolderID", "parentFolderId", "text", "s"),
            ("Path", "path", "text", "s"),
            ("PresignedURL", "presignedUrl", "text", "s"),
        ] + FILE_COMMON_TAIL + [
            ("VolumeMetadata", "volumeMetadata", "free", "s"),
            ("VolumeName", "volumeName", "text", "s"),
        ],
        [("enum", "archiveStatus"), ("nested", "lifeCycle"), ("enum", "status"), ("enum", "storageTier"),
         ("dt", "timeArchived"), ("dt", "timeCreated"), ("dt", "timeModified")]),
    "FileWriteableResponse": ("a file just created or changed, with its upload access; the payload of createFile and updateFile",
        FILE_COMMON_HEAD + [
            ("ObjectStoreAccess", "objectStoreAccess", "rec:ObjectStoreAccess", "s"),
            ("ParentFolderID", "parentFolderId", "text", "s"),
            ("Path", "path", "text", "s"),
        ] + FILE_COMMON_TAIL + [
            ("VolumeName", "volumeName", "text", "s"),
        ],
        [("enum", "archiveStatus"), ("nested", "lifeCycle"), ("nested", "objectStoreAccess"), ("enum", "status"),
         ("enum", "storageTier"), ("dt", "timeArchived"), ("dt", "timeCreated"), ("dt", "timeModified")]),
    "FolderResponse": ("a folder; the payload of archiveFolder, deleteFolder, getFolder and unarchiveFolder, and the item of FolderListResponse",
        FOLDER_HEAD + FOLDER_TAIL,
        [("enum", "archiveJobStorageTier"), ("enum", "jobStatus"), ("dt", "timeCreated"), ("dt", "timeModified")]),
    "FolderWriteableResponse": ("a folder just created or changed, with its upload access; the payload of createFolder and updateFolder",
        FOLDER_HEAD + [("ObjectStoreAccess", "objectStoreAccess", "rec:ObjectStoreAccess", "s")] + FOLDER_TAIL,
        [("enum", "archiveJobStorageTier"), ("enum", "jobStatus"), ("nested", "objectStoreAccess"),
         ("dt", "timeCreated"), ("dt", "timeModified")]),
    "JobResponse": ("an asynchronous folder job; the payload of copyFolder, getFolderJob and getJob", [
        ("CreatedBy", "createdBy", "text", "s"),
        ("ID", "id", "text", "s"),
        ("OperationParameters", "operationParameters", "rec:JobOperationParameters", "s"),
        ("OperationType", "operationType", "enum:JobOperationType", "s"),
        ("ParentFolderUrn", "parentFolderUrn", "text", "s"),
        ("ProgressStatus", "progressStatus", "enum:JobProgressStatus", "s"),
        ("TimeCompleted", "timeCompleted", "datetime", "s"),
        ("TimeCreated", "timeCreated", "datetime", "s"),
        ("TimeModified", "timeModified", "datetime", "s"),
    ], [("enum", "operationType"), ("enum", "progressStatus"), ("dt", "timeCompleted"), ("dt", "timeCreated"),
        ("dt", "timeModified")]),
    "SessionResponse": ("a folder's upload session; the payload of completeFolderSession and getFolderSession", [
        ("FolderUrn", "folderUrn", "text", "s"),
        ("ID", "id", "text", "s"),
        ("Metadata", "metadata", "free", "s"),
        ("Status", "status", "enum:SessionStatus", "s"),
        ("TimeClosed", "timeClosed", "datetime", "s"),
        ("TimeCompleted", "timeCompleted", "datetime", "s"),
        ("TimeCreated", "timeCreated", "datetime", "s"),
        ("TimeCredentialsExpire", "timeCredentialsExpire", "datetime", "s"),
    ], [("enum", "status"), ("dt", "timeClosed"), ("dt", "timeCompleted"), ("dt", "timeCreated"),
        ("dt", "timeCredentialsExpire")]),
    "VolumeResponse": ("a volume; the payload of getVolume, deleteVolume and deleteVolumeConfiguration, and the item of VolumeListResponse",
        VOLUME_FIELDS,
        [("enum", "jobStatus"), ("nested", "lifeCycle"), ("dt", "timeCreated"), ("dt", "timeModified")]),
    "CreateVolumeResponse": ("a volume just created, with its import session and upload access; the payload of createVolume",
        _insert_after(_insert_after(VOLUME_FIELDS, "ID", [("ImportSessionID", "importSessionId", "text", "s")]),
                      "Name", [("ObjectStoreAccess", "objectStoreAccess", "rec:ObjectStoreAccess", "s")]),
        [("enum", "jobStatus"), ("nested", "lifeCycle"), ("nested", "objectStoreAccess"), ("dt", "timeCreated"),
         ("dt", "timeModified")]),
    "VolumeConfigurationResponse": ("a volume configuration; the payload of createVolumeConfiguration, getVolumeConfiguration and validateVolumeConfiguration, and the item of VolumeConfigurationListResponse", [
        ("CreatedBy", "createdBy", "text", "s"),
        ("ErrorCode", "errorCode", "text", "s"),
        ("ErrorMessage", "errorMessage", "text", "s"),
        ("ModifiedBy", "modifiedBy", "text", "s"),
        ("Name", "name", "text", "s"),
        ("ObjectStoreSettings", "objectStoreSettings", "rec:ObjectStoreSettings", "s"),
        ("OnlineStatus", "onlineStatus", "enum:VolumeConfigurationOnlineStatus", "s"),
        ("SubTenantID", "subTenantId", "text", "s"),
        ("TenantID", "tenantId", "text", "s"),
        ("TimeCreated", "timeCreated", "datetime", "s"),
        ("TimeModified", "timeModified", "datetime", "s"),
        ("TimeOfLastError", "timeOfLastError", "datetime", "s"),
        ("Urn", "urn", "text", "s"),
    ], [("nested", "objectStoreSettings"), ("enum", "onlineStatus"), ("dt", "timeCreated"), ("dt", "timeModified"),
        ("dt", "timeOfLastError")]),
    "ErrorResponse": ("the service's error body", [
        ("Code", "code", "text", "s"),
        ("Details", "details", "freelist", "a"),
        ("Message", "message", "text", "s"),
    ], []),
    "FileListResponse": ("a page of files; the payload of listFiles", LIST_FIELDS("FileResponse"), [("items", "items")]),
    "FolderListResponse": ("a page of folders; the payload of listFolders", LIST_FIELDS("FolderResponse"), [("items", "items")]),
    "VolumeListResponse": ("a page of volumes; the payload of listVolumes", LIST_FIELDS("VolumeResponse"), [("items", "items")]),
    "VolumeConfigurationListResponse": ("a page of volume configurations; the payload of listVolumeConfigurations",
        LIST_FIELDS("VolumeConfigurationResponse"), [("items", "items")]),
    "ObjectStoreAccess": ("upload access handed out with a new or changed file, folder or volume", [
        ("AwsS3PresignedURLForUpload", "awsS3PresignedUrlForUpload", "rec:AwsS3PresignedURLForUpload", "s"),
        ("AwsS3TemporaryUploadCredentials", "awsS3TemporaryUploadCredentials", "rec:AwsS3TemporaryUploadCredentials", "s"),
        ("SessionID", "sessionId", "text", "s"),
    ], [("nested", "awsS3TemporaryUploadCredentials")]),
    "AwsS3PresignedURLForUpload": ("pre-signed upload addresses: single part, multipart template and part signatures, server-side encryption", [
        ("MultipartSignatures", "multipartSignatures", "list:PartInfo", "a"),
        ("MultipartTemplate", "multipartTemplate", "text", "s"),
        ("MultipartUploadID", "multipartUploadId", "text", "s"),
        ("ServerSideEncryptionAlgorithm", "serverSideEncryptionAlgorithm", "text", "s"),
        ("ServerSideEncryptionKey", "serverSideEncryptionKey", "text", "s"),
        ("SinglePartURL", "singlePartUrl", "text", "s"),
    ], []),
    "PartInfo": ("the signature of one part of a pre-signed multipart upload", [
        ("Date", "date", "text", "s"),
        ("DateTime", "dateTime", "text", "s"),
        ("Part", "part", "int32", "s"),
        ("Signature", "signature", "text", "s"),
    ], []),
    "AwsS3TemporaryUploadCredentials": ("temporary object-store credentials for direct upload", [
        ("AccessKeyID", "access_Key_Id", "text", "s"),
        ("BucketName", "bucketName", "text", "s"),
        ("ExpirationDate", "expirationDate", "datetime", "s"),
        ("KeyPrefix", "keyPrefix", "text", "s"),
        ("Region", "region", "text", "s"),
        ("SecretAccessKey", "secret_Access_Key", "text", "s"),
        ("ServerSideEncryptionAlgorithm", "serverSideEncryptionAlgorithm", "text", "s"),
        ("ServerSideEncryptionKey", "serverSideEncryptionKey", "text", "s"),
        ("ServiceURL", "serviceUrl", "text", "s"),
        ("SessionToken", "session_Token", "text", "s"),
    ], [("dt", "expirationDate")]),
    "PartEtag": ("the tag of one uploaded part", [
        ("Etag", "etag", "text", "s"),
        ("Part", "part", "int32", "s"),
    ], []),
    "ObjectStoreSettings": ("the object store behind a volume configuration", [
        ("AwsS3", "awsS3", "rec:AWSS3ObjectStoreSetting", "a"),
        ("SecretID", "secretId", "text", "s"),
        ("SecretName", "secretName", "text", "s"),
    ], [("reqnested", "awsS3")]),
    "AWSS3ObjectStoreSetting": ("the bucket and key prefix of an S3 object store, with its server-side encryption", [
        ("BucketName", "bucketName", "text?", "a"),
        ("KeyPrefix", "keyPrefix", "text", "s"),
        ("ServerSideEncryptionAlgorithm", "serverSideEncryptionAlgorithm", "text", "s"),
        ("ServerSideEncryptionKey", "serverSideEncryptionKey", "text", "s"),
    ], [("reqlen", "bucketName"), ("pat", "keyPrefix", KEY_PREFIX)]),
    "FileLifeCycleSettings": ("a file's life cycle", [
        ("ArchiveStorageTier", "archiveStorageTier", "enum:FileArchiveStorageTier", "s"),
        ("TimeGracePeriodEnds", "timeGracePeriodEnds", "datetime", "s"),
        ("TimeToBeArchived", "timeToBeArchived", "datetime", "s"),
        ("TimeToBeDeleted", "timeToBeDeleted", "datetime", "s"),
    ], [("enum", "archiveStorageTier"), ("dt", "timeGracePeriodEnds"), ("dt", "timeToBeArchived"),
        ("dt", "timeToBeDeleted")]),
    "VolumeLifeCycleSettings": ("a volume's life cycle: a grace period in days and the action taken when it ends", [
        ("GracePeriodDays", "gracePeriodDays", "int32", "s"),
        ("GracePeriodEndAction", "gracePeriodEndAction", "enum:GracePeriodEndAction", "s"),
    ], [("enum", "gracePeriodEndAction")]),
    "JobOperationParameters": ("the parameters of a folder job", [
        ("FolderCopy", "folderCopy", "rec:FolderCopyOperationParameters", "s"),
        ("FolderDelete", "folderDelete", "rec:FolderDeleteOperationParameters", "s"),
    ], []),
    "FolderCopyOperationParameters": ("the parameters of a folder copy job", [
        ("DestinationFolderName", "destinationFolderName", "text", "s"),
        ("SourceFolderUrn", "sourceFolderUrn", "text", "s"),
        ("TargetFolderUrn", "targetFolderUrn", "text", "s"),
    ], []),
    "FolderDeleteOperationParameters": ("the parameters of a folder delete job", [
        ("FolderUrn", "folderUrn", "text", "s"),
    ], []),
}

# Operations. Parameters: (wire name, field, where, type) with where "path"
# (always a required text), "query" or "body"; query types str, bool, int32
# and csv (a list of texts joined by ","). Statuses: (code, payload record or
# None for a reply without body). default: the payload of undeclared
# statuses, or None. Request media types default to JSON alone.
STAR_JSON = ["application/*+json", "application/json", "application/json-patch+json", "text/json"]
E = "ErrorResponse"


def errs(*codes, none=()):
    return [(c, None if c in none else E) for c in codes]


OPERATIONS = [
    # files
    dict(service="files", id="archiveFile", method="POST", path="/v1/files/{fileId}:archive",
         params=[("body", "Body", "body", "FileArchiveRequest"), ("fileId", "FileID", "path", "text")],
         success=[(200, "FileResponse")], errors=errs(401, 403, 404, 409), default=E, consumes=STAR_JSON,
         summary="Moves a file to an archive tier."),
    dict(service="files", id="completeFileUpload", method="POST", path="/v1/files/{fileId}:completeUpload",
         params=[("body", "Body", "body", "FileUploadCompleteRequest"), ("fileId", "FileID", "path", "text")],
         success=[(200, "FileResponse")], errors=errs(401, 403, 404, 409), default=E, consumes=STAR_JSON,
         summary="Closes a file's multipart upload."),
    dict(service="files", id="createFile", method="POST", path="/v1/files",
         params=[("body", "Body", "body", "CreateFileRequest"), ("include", "Include", "query", "str"),
                 ("uploadPartCount", "UploadPartCount", "query", "int32")],
         success=[(201, "FileWriteableResponse")], errors=errs(400, 401, 403, 409), default=E,
         summary="Creates a file record."),
    dict(service="files", id="deleteFile", method="DELETE", path="/v1/files/{fileId}",
         params=[("fileId", "FileID", "path", "text")],
         success=[(204, None)], errors=errs(400, 401, 403, 404), default=E,
         produces=["application/json", "text/json", "text/plain"],
         summary="Deletes a file."),
    dict(service="files", id="getFile", method="GET", path="/v1/files/{fileId}",
         params=[("fileId", "FileID", "path", "text"),
                 ("includeVolumeMetadata", "IncludeVolumeMetadata", "query", "bool"),
                 ("metadata.exclude", "MetadataExclude", "query", "str"),
                 ("metadata.include", "MetadataInclude", "query", "str"),
                 ("presignedUrlMode", "PresignedURLMode", "query", "str"),
                 ("tenantId", "TenantID", "query", "str")],
         success=[(200, "FileResponse")], errors=errs(400, 401, 403, 404), default=E,
         summary="Reads a file."),
    dict(service="files", id="listFiles", method="GET", path="/v1/files",
         params=[("archiveStatus", "ArchiveStatus", "query", "str"), ("include", "Include", "query", "str"),
                 ("isUploaded", "IsUploaded", "query", "bool"),
                 ("metadata.exclude", "MetadataExclude", "query", "str"),
                 ("metadata.include", "MetadataInclude", "query", "str"),
                 ("pageSize", "PageSize", "query", "int32"), ("pageToken", "PageToken", "query", "str"),
                 ("path", "Path", "query", "csv"), ("presignedUrlMode", "PresignedURLMode", "query", "str"),
                 ("recursive", "Recursive", "query", "bool"), ("tenantId", "TenantID", "query", "str"),
                 ("volume.id", "VolumeID", "query", "csv"), ("volume.name", "VolumeName", "query", "csv")],
         success=[(200, "FileListResponse")], errors=errs(400, 401, 403), default=E,
         summary="Lists files, one page at a time."),
    dict(service="files", id="unarchiveFile", method="POST", path="/v1/files/{fileId}:unarchive",
         params=[("body", "Body", "body", "FileUnarchiveRequest"), ("fileId", "FileID", "path", "text")],
         success=[(202, "FileResponse")], errors=errs(400, 401, 403, 404, 409), default=E, consumes=STAR_JSON,
         summary="Restores a file from its archive tier."),
    dict(service="files", id="updateFile", method="PATCH", path="/v1/files/{fileId}",
         params=[("body", "Body", "body", "UpdateFileRequest"), ("fileId", "FileID", "path", "text"),
                 ("include", "Include", "query", "str"), ("uploadPartCount", "UploadPartCount", "query", "int32")],
         success=[(200, "FileWriteableResponse")], errors=errs(400, 401, 403, 404), default=E,
         summary="Changes a file's attributes."),
    # jobs
    dict(service="jobs", id="getJob", method="GET", path="/v1/jobs/{jobId}",
         params=[("jobId", "JobID", "path", "text"), ("tenantId", "TenantID", "query", "str")],
         success=[(200, "JobResponse")], errors=errs(400, 401, 403, 404), default=E,
         summary="Reads a job."),
    # folders
    dict(service="folders", id="archiveFolder", method="POST", path="/v1/folders/{folderId}:archive",
         params=[("body", "Body", "body", "FolderArchiveRequest"), ("folderId", "FolderID", "path", "text")],
         success=[(202, "FolderResponse")], errors=errs(401, 403, 404, 409, 500), default=None, consumes=STAR_JSON,
         summary="Moves a folder to an archive tier."),
    dict(service="folders", id="completeFolderSession", method="POST",
         path="/v1/folders/{folderId}/sessions/{sessionId}:complete",
         params=[("body", "Body", "body", "CompleteSessionRequest"), ("folderId", "FolderID", "path", "text"),
                 ("sessionId", "SessionID", "path", "text")],
         success=[(200, "SessionResponse"), (202, "SessionResponse")], errors=errs(400, 401, 403, 404, 409),
         default=E, summary="Completes a folder's upload session."),
    dict(service="folders", id="copyFolder", method="POST", path="/v1/folders/{folderId}:copy",
         params=[("body", "Body", "body", "FolderCopyRequest"), ("folderId", "FolderID", "path", "text"),
                 ("tenantId", "TenantID", "query", "str")],
         success=[(202, "JobResponse")], errors=errs(400, 401, 403, 404, 409, 500), default=None, consumes=STAR_JSON,
         summary="Copies a folder into another one."),
    dict(service="folders", id="createFolder", method="POST", path="/v1/folders",
         params=[("body", "Body", "body", "CreateFolderRequest"), ("include", "Include", "query", "str")],
         success=[(201, "FolderWriteableResponse")], errors=errs(400, 401, 403, 409), default=E,
         summary="Creates a folder."),
    dict(service="folders", id="deleteFolder", method="DELETE", path="/v1/folders/{folderId}",
         params=[("folderId", "FolderID", "path", "text")],
         success=[(202, "FolderResponse")], errors=errs(400, 401, 403, 404), default=E,
         summary="Deletes a folder."),
    dict(service="folders", id="getFolder", method="GET", path="/v1/folders/{folderId}",
         params=[("folderId", "FolderID", "path", "text"),
                 ("includeVolumeMetadata", "IncludeVolumeMetadata", "query", "bool"),
                 ("metadata.exclude", "MetadataExclude", "query", "str"),
                 ("metadata.include", "MetadataInclude", "query", "str"), ("tenantId", "TenantID", "query", "str")],
         success=[(200, "FolderResponse")], errors=errs(400, 401, 403, 404), default=E,
         summary="Reads a folder."),
    dict(service="folders", id="getFolderJob", method="GET", path="/v1/folders/{folderId}/jobs/{jobId}",
         params=[("folderId", "FolderID", "path", "text"), ("jobId", "JobID", "path", "text")],
         success=[(200, "JobResponse")], errors=errs(400, 401, 403, 404, 409, none=(400,)), default=E,
         summary="Reads a folder's job."),
    dict(service="folders", id="getFolderSession", method="GET", path="/v1/folders/{folderId}/sessions/{sessionId}",
         params=[("folderId", "FolderID", "path", "text"), ("sessionId", "SessionID", "path", "text")],
         success=[(200, "SessionResponse")], errors=errs(400, 401, 403, 404, 409, none=(400,)), default=E,
         summary="Reads a folder's upload session."),
    dict(service="folders", id="listFolders", method="GET", path="/v1/folders",
         params=[("acls", "Acls", "query", "csv"), ("include", "Include", "query", "str"),
                 ("jobStatuses", "JobStatuses", "query", "str"),
                 ("metadata.exclude", "MetadataExclude", "query", "str"),
                 ("metadata.include", "MetadataInclude", "query", "str"),
                 ("pageSize", "PageSize", "query", "int32"), ("pageToken", "PageToken", "query", "str"),
                 ("path", "Path", "query", "csv"), ("recursive", "Recursive", "query", "bool"),
                 ("tenantId", "TenantID", "query", "str"), ("volume.id", "VolumeID", "query", "csv"),
                 ("volume.name", "VolumeName", "query", "csv")],
         success=[(200, "FolderListResponse")], errors=errs(400, 401, 403), default=E,
         summary="Lists folders, one page at a time."),
    dict(service="folders", id="unarchiveFolder", method="POST", path="/v1/folders/{folderId}:unarchive",
         params=[("body", "Body", "body", "FolderUnarchiveRequest"), ("folderId", "FolderID", "path", "text")],
         success=[(202, "FolderResponse")], errors=errs(400, 401, 403, 404, 409, 500), default=None,
         consumes=STAR_JSON, summary="Restores a folder from its archive tier."),
    dict(service="folders", id="updateFolder", method="PATCH", path="/v1/folders/{folderId}",
         params=[("body", "Body", "body", "FolderUpdateRequest"), ("folderId", "FolderID", "path", "text"),
                 ("include", "Include", "query", "str")],
         success=[(200, "FolderWriteableResponse")], errors=errs(400, 401, 403, 404), default=E, consumes=STAR_JSON,
         summary="Changes a folder's access list and metadata."),
    # volume configurations
    dict(service="volume_configurations", id="createVolumeConfiguration", method="POST", path="/v1/volumeconfigurations",
         params=[("body", "Body", "body", "CreateVolumeConfigurationRequest")],
         success=[(201, "VolumeConfigurationResponse")], errors=errs(400, 401, 403, 409), default=E,
         summary="Creates a volume configuration."),
    dict(service="volume_configurations", id="deleteVolumeConfiguration", method="DELETE",
         path="/v1/volumeconfigurations/{volumeConfigurationName}",
         params=[("volumeConfigurationName", "VolumeConfigurationName", "path", "text")],
         success=[(202, "VolumeResponse")], errors=errs(400, 401, 403, 404), default=E,
         summary="Deletes a volume configuration."),
    dict(service="volume_configurations", id="getVolumeConfiguration", method="GET",
         path="/v1/volumeconfigurations/{volumeConfigurationName}",
         params=[("volumeConfigurationName", "VolumeConfigurationName", "path", "text")],
         success=[(200, "VolumeConfigurationResponse")], errors=errs(400, 401, 403, 404), default=E,
         summary="Reads a volume configuration."),
    dict(service="volume_configurations", id="listVolumeConfigurations", method="GET", path="/v1/volumeconfigurations",
         params=[("include", "Include", "query", "str"), ("onlineStatus", "OnlineStatus", "query", "str"),
                 ("pageSize", "PageSize", "query", "int32"), ("pageToken", "PageToken", "query", "str")],
         success=[(200, "VolumeConfigurationListResponse")], errors=errs(400, 401, 403, 404), default=E,
         summary="Lists volume configurations, one page at a time."),
    dict(service="volume_configurations", id="validateVolumeConfiguration", method="POST",
         path="/v1/volumeconfigurations/{volumeConfigurationName}:validate",
         params=[("volumeConfigurationName", "VolumeConfigurationName", "path", "text")],
         success=[(202, "VolumeConfigurationResponse")], errors=errs(400, 401, 403, 404), default=E,
         summary="Checks a volume configuration's object store."),
    # volumes
    dict(service="volumes", id="createVolume", method="POST", path="/v1/volumes",
         params=[("body", "Body", "body", "CreateVolumeRequest"), ("include", "Include", "query", "str")],
         success=[(201, "CreateVolumeResponse")], errors=errs(400, 401, 403, 409), default=E,
         summary="Creates a volume."),
    dict(service="volumes", id="deleteVolume", method="DELETE", path="/v1/volumes/{volumeId}",
         params=[("purgeObjectStoreData", "PurgeObjectStoreData", "query", "bool"),
                 ("volumeId", "VolumeID", "path", "text")],
         success=[(202, "VolumeResponse")], errors=errs(400, 401, 403, 404, 409), default=E,
         summary="Deletes a volume."),
    dict(service="volumes", id="getVolume", method="GET", path="/v1/volumes/{volumeId}",
         params=[("metadata.exclude", "MetadataExclude", "query", "str"),
                 ("metadata.include", "MetadataInclude", "query", "str"), ("tenantId", "TenantID", "query", "str"),
                 ("volumeId", "VolumeID", "path", "text")],
         success=[(200, "VolumeResponse")], errors=errs(400, 401, 403, 404), default=E,
         summary="Reads a volume."),
    dict(service="volumes", id="listVolumes", method="GET", path="/v1/volumes",
         params=[("include", "Include", "query", "str"), ("pageSize", "PageSize", "query", "int32"),
                 ("pageToken", "PageToken", "query", "str"), ("tenantId", "TenantID", "query", "str"),
                 ("volumeConfigurationName", "VolumeConfigurationName", "query", "str")],
         success=[(200, "VolumeListResponse")], errors=errs(400, 401, 403), default=E,
         summary="Lists volumes, one page at a time."),
]

SERVICES = ["files", "folders", "jobs", "volume_configurations", "volumes"]

STATUS_NAMES = {200: "OK", 201: "Created", 202: "Accepted", 204: "NoContent", 400: "BadRequest",
                401: "Unauthorized", 403: "Forbidden", 404: "NotFound", 409: "Conflict",
                500: "InternalServerError"}
