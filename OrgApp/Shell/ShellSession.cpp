#include "OrgApp/Shell/ShellSession.h"
