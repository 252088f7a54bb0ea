// Every entity record of the platform client.
#pragma once

#include "cartavokit/entity/models/apps.h"
#include "cartavokit/entity/models/data.h"
#include "cartavokit/entity/models/getfile.h"
#include "cartavokit/entity/models/lab.h"
#include "cartavokit/entity/models/lanes.h"
#include "cartavokit/entity/models/presigned.h"
#include "cartavokit/entity/models/runs.h"
#include "cartavokit/entity/models/users.h"
#include "cartavokit/entity/models/workflow.h"
#include "schema/schema.h"
