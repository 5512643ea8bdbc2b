#pragma once

// Every public header of the toolkit layer. Each one includes what it needs
// itself, so the order here is only alphabetical.
#include "duilib/UIBase.h"
#include "duilib/UIButton.h"
#include "duilib/UIContainer.h"
#include "duilib/UIControl.h"
#include "duilib/UIDefine.h"
#include "duilib/UIDlgBuilder.h"
#include "duilib/UIEdit.h"
#include "duilib/UILabel.h"
#include "duilib/UILayout.h"
#include "duilib/UIList.h"
#include "duilib/UIManager.h"
#include "duilib/UIMarkup.h"
#include "duilib/UIMisc.h"
#include "duilib/UIOption.h"
#include "duilib/UIProgress.h"
#include "duilib/UIRender.h"
#include "duilib/UIRichEdit.h"
#include "duilib/UIText.h"
#include "duilib/UIUtils.h"
#include "duilib/UIZip.h"
