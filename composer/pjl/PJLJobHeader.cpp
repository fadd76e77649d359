// Common PJL job header.
#include "composer/pjl/PJLJobHeader.h"

#include "composer/pjl/PJLSecureValues.h"
#include "composer/pjl/SecurePrintSettings.h"
#include "compress/aes/crypto_util.h"
#include "model/common/NativeLog.h"
#include "model/option/AllAttributes.h"

#include <cstring>

namespace TervanePDLComposer {
namespace PDLComposer {

using namespace PrintOptionAttribute;

namespace {

using Attr = IPrintOptionAttribute;

// A host text cleaned for a PJL line; wiped when it goes out of scope.
class PJLText {
public:
    PJLText() { m_buf[0] = '\0'; }
    PJLText(const PJLText&) = delete;
    PJLText& operator=(const PJLText&) = delete;
    ~PJLText() { crypto_memset(m_buf, 0, sizeof(m_buf)); }

    bool Set(const Common::Util::NPX_String& text, const char* what)
    {
        if (static_cast<size_t>(text.GetLength()) >= sizeof(m_buf)) {
            // A secret's length stays out of the log: the line names the field and the limit only.
            LogErrorf("Error - %s of more than %zu characters does not fit the PJL header\n", what, sizeof(m_buf) - 1);
            return false;
        }
        return CleanPJLText(text.GetString(), m_buf, sizeof(m_buf)) == 1;
    }
    const char* Get() const { return m_buf; }

private:
    char m_buf[kPJLTextBufferSize];
};

// The encrypted value text of a host text, sent as its 96 hex digits.
class SecureValue {
public:
    SecureValue() { m_buf[0] = '\0'; }
    SecureValue(const SecureValue&) = delete;
    SecureValue& operator=(const SecureValue&) = delete;
    ~SecureValue() { crypto_memset(m_buf, 0, sizeof(m_buf)); }

    bool Set(const char* clear, unsigned seedIndex, const char* what)
    {
        if (std::strlen(clear) > kMaxSecureClearText) {
            LogErrorf("Error - %s of more than %zu characters cannot be sent encrypted\n", what, kMaxSecureClearText);
            return false;
        }
        if (DoAesEncryptData(clear, seedIndex, m_buf, sizeof(m_buf)) != 1) {
            LogErrorf("Error - %s cannot be encrypted\n", what);
            return false;
        }
        return true;
    }
    const char* Get() const { return m_buf; }

private:
    char m_buf[128];
};

bool appendSeedLines(unsigned seedIndex, PJLLineBuffer& out)
{
    char golden[kGoldenKeyTextSize];
    if (GetGoldenKeyString(seedIndex, golden, sizeof(golden)) != 1) {
        LogError("Error - secure print golden key cannot be made\n");
        return false;
    }
    out.LineInt("@PJL SET SEEDTABLEINDEX=", seedIndex);
    out.Line("@PJL SET TRVGOLDENKEY=", golden);
    crypto_memset(golden, 0, sizeof(golden));
    return true;
}

bool appendUserName(const PrintOptionSet& options, PJLLineBuffer& out)
{
    const auto* user = options.GetAs<UserName>(Attr::ATTR_USERNAME);
    if (user == nullptr) {
        return true;
    }
    PJLText name;
    if (!name.Set(user->GetUserName(), "user name")) {
        return false;
    }
    out.LineDQ("@PJL SET USERNAME=", name.Get());
    return true;
}

bool appendSecureRelease(const PrintOptionSet& options, const SecurePrint& secure, PJLLineBuffer& out)
{
    PJLText id;
    if (!id.Set(secure.GetID(), "secure print id")) {
        return false;
    }
    char password[kMaxSecureClearText + 1];
    const bool havePassword = SecurePrintSettings::ReleasePassword(password, sizeof(password));
    const unsigned seedIndex = NextSeedTableIndex();
    SecureValue encrypted;
    const bool ok = havePassword && encrypted.Set(password, seedIndex, "secure release password");
    crypto_memset(password, 0, sizeof(password));
    if (!ok) {
        return false;
    }
    out.Append("@PJL RLQ_SECURERELEASEPRINT\r\n");
    out.Append(kUEL);
    out.Append("@PJL COMMENT Zephra\r\n");
    out.Append("@PJL SET HOLD=OFF\r\n");
    out.Append("@PJL SET LDAPPERMISSION=PERSONAL\r\n");
    if (!appendSeedLines(seedIndex, out)) {
        return false;
    }
    out.LineDQ("@PJL SET ACCOUNTING_INFORMATION_USERID=", id.Get());
    out.LineDQ("@PJL SET ACCOUNTING_INFORMATION_SECUREPASSWORD=", encrypted.Get());
    return appendUserName(options, out);
}

bool appendConfidential(const ConfidentialPrint& confidential, PJLLineBuffer& out)
{
    PJLText pin;
    PJLText user;
    if (!pin.Set(confidential.GetPW(), "confidential print PIN") ||
        !user.Set(confidential.GetID(), "confidential print user id")) {
        return false;
    }
    out.Append("@PJL SET HOLD=ON\r\n");
    out.Append("@PJL SET HOLDTYPE=PRIVATE\r\n");
    out.Append("@PJL SET PRINTMODE=PRINT\r\n");
    out.LineDQ("@PJL SET HOLDKEY=", pin.Get());
    out.LineDQ("@PJL SET USERNAME=", user.Get());
    return true;
}

bool appendAccounting(const JobAccounting& accounting, PJLLineBuffer& out)
{
    const unsigned seedIndex = NextSeedTableIndex();
    const bool idOnly = accounting.IsIDOnly() != 0;
    const bool encryptPassword = accounting.IsPWEncription() != 0;
    const auto& id = accounting.GetID();
    const auto& pw = accounting.GetPW();
    if (static_cast<size_t>(id.GetLength()) >= kPJLTextBufferSize ||
        static_cast<size_t>(pw.GetLength()) >= kPJLTextBufferSize) {
        LogErrorf("Error - job accounting text of more than %zu characters does not fit the PJL header\n",
                  kPJLTextBufferSize - 1);
        return false;
    }
    out.Append(accounting.IsGroupPermission() ? "@PJL SET LDAPPERMISSION=GROUP\r\n"
                                              : "@PJL SET LDAPPERMISSION=PERSONAL\r\n");
    if (idOnly) {
        SecureValue secureId;
        if (!secureId.Set(id.GetString(), seedIndex, "job accounting id")) {
            return false;
        }
        out.LineDQ("@PJL SET ACCOUNTING_INFORMATION_SECUREID=", secureId.Get());
    } else {
        PJLText clearId;
        if (!clearId.Set(id, "job accounting id")) {
            return false;
        }
        out.LineDQ("@PJL SET ACCOUNTING_INFORMATION_USERID=", clearId.Get());
    }
    if ((idOnly || encryptPassword) && !appendSeedLines(seedIndex, out)) {
        return false;
    }
    if (!idOnly) {
        if (encryptPassword) {
            SecureValue securePw;
            if (!securePw.Set(pw.GetString(), seedIndex, "job accounting password")) {
                return false;
            }
            out.LineDQ("@PJL SET ACCOUNTING_INFORMATION_SECUREPASSWORD=", securePw.Get());
        } else {
            PJLText clearPw;
            if (!clearPw.Set(pw, "job accounting password")) {
                return false;
            }
            out.LineDQ("@PJL SET ACCOUNTING_INFORMATION_PASSWORD=", clearPw.Get());
        }
    }
    return true;
}

bool appendTail(const PrintOptionSet& options, PJLLineBuffer& out, const CopiesLineWriter& copiesLine)
{
    if (!copiesLine(out)) {
        return false;
    }
    if (const auto* job = options.GetAs<JobName>(Attr::ATTR_JOBNAME)) {
        PJLText name;
        if (!name.Set(job->GetJobName(), "job name")) {
            return false;
        }
        out.LineDQ("@PJL SET JOBNAME=", name.Get());
    } else {
        out.Append("@PJL SET JOBNAME=\"Zephra\"\r\n");
    }
    if (const auto* booklet = options.GetAs<Booklet>(Attr::ATTR_BOOKLET)) {
        if (booklet->GetValue() == Booklet::BOOKLET_FOLDING) {
            out.Append("@PJL SET BOOKLETMODE=\"FOLDING\"\r\n");
        } else if (booklet->GetValue() == Booklet::BOOKLET_FOLDING_STAPLE) {
            out.Append("@PJL SET BOOKLETMODE=\"FOLDING&STAPLE\"\r\n");
        }
    }
    return true;
}

bool composeHeader(const PrintOptionSet& options, PJLLineBuffer& out, const CopiesLineWriter& copiesLine)
{
    if (const auto* secure = options.GetAs<SecurePrint>(Attr::ATTR_SECUREPRINT)) {
        return appendSecureRelease(options, *secure, out) && appendTail(options, out, copiesLine);
    }
    out.Append("@PJL COMMENT Zephra\r\n");
    const auto* accounting = options.GetAs<JobAccounting>(Attr::ATTR_JOBACCOUNTING);
    if (const auto* confidential = options.GetAs<ConfidentialPrint>(Attr::ATTR_CONFIDENTIALPRINT)) {
        if (!appendConfidential(*confidential, out)) {
            return false;
        }
    } else {
        if (!appendUserName(options, out)) {
            return false;
        }
        if (accounting != nullptr) {
            out.Append("@PJL SET HOLD=OFF\r\n");
        }
    }
    if (accounting != nullptr && !appendAccounting(*accounting, out)) {
        return false;
    }
    return appendTail(options, out, copiesLine);
}

} // namespace

unsigned short CopiesOf(const PrintOptionSet& options)
{
    const auto* copies = options.GetAs<Copies>(Attr::ATTR_COPIES);
    return copies == nullptr ? 1 : copies->GetValue();
}

void AppendCopiesPJL(const PrintOptionSet& options, PJLLineBuffer& out)
{
    const auto* collate = options.GetAs<Collate>(Attr::ATTR_COLLATE);
    if (collate != nullptr && collate->GetValue() == Collate::COLLATE_AS_QUANTITY) {
        out.LineInt("@PJL SET QTY=", CopiesOf(options));
    } else if (collate != nullptr && collate->GetValue() != Collate::COLLATE_BY_COMPOSER) {
        out.LineInt("@PJL SET COPIES=", CopiesOf(options));
    } else {
        out.LineInt("@PJL SET COPIES=", 1);
    }
}

bool ComposeCommonPJLHeader(const PrintOptionSet& options, PJLLineBuffer& out, const CopiesLineWriter& copiesLine)
{
    PJLLineBuffer header;
    if (!composeHeader(options, header, copiesLine)) {
        return false;
    }
    out.Append(header.Text().data(), header.Text().size());
    return true;
}

} // namespace PDLComposer
} // namespace TervanePDLComposer
