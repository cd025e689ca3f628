#!/usr/bin/env python3
"""Writes the two privacy-policy documents as C++ piece lists, and their expected plain text.

The build does not need this script: its output (registration/PolicyEnglish.cpp,
registration/PolicyJapanese.cpp and tests/data/registration/policy_*.txt) is committed. Edit the
texts below and run it again from anywhere:  python3 registration/tools/make_policies.py
"""

import os

MAX_PIECE = 341  # bytes per piece, the most the agreement dialog's stream takes at once

# A document is a list of blocks: ("title", text), ("h", heading), ("p", paragraph) and
# ("ul", [items]).
ENGLISH = [
    ("title", "Privacy Policy: Registering Your Diagnostic Tool"),
    ("p", "This policy explains what personal information we collect when you register "
          "yourself as the owner of the diagnostic tool with this update utility, why we "
          "collect it, how long we keep it, with whom we share it and what rights you have. "
          "Please read it before you press Accept."),
    ("h", "1. Who is responsible"),
    ("p", "The manufacturer of the diagnostic tool (\"we\", \"us\") is responsible for the "
          "personal information described here. The update server that this utility talks to "
          "is operated by us or on our behalf."),
    ("h", "2. What we collect"),
    ("p", "When you register or change your registration, the utility sends us the contents "
          "of the registration form:"),
    ("ul", ["your name;",
            "your company name;",
            "the name of the distributor or shop where you bought the tool;",
            "your postal code and address;",
            "your telephone and fax numbers;",
            "your e-mail address."]),
    ("p", "With the registration we also receive:"),
    ("ul", ["the serial number of your tool and the password stored on its SD card, which we "
            "use to confirm that the registration comes from the tool's owner;",
            "the version of this utility and whether you ticked \"Receive update news\";",
            "the date and time of each request and the Internet (IP) address it came from, "
            "which our server records in its logs."]),
    ("p", "Each time you update the tool, the utility also uploads the log files that the tool "
          "keeps on its SD card and removes them from the card. These files record how the "
          "tool worked and which of its functions were used. They are linked to your tool's "
          "serial number."),
    ("h", "3. Why we use it"),
    ("ul", ["to confirm that you own the tool and to send you the e-mail that confirms your "
            "registration;",
            "to provide software updates and the user manual for your tool;",
            "to answer your questions and to handle repairs and warranty claims;",
            "to send you news about updates, only if you ticked \"Receive update news\";",
            "to find and fix faults and to improve our products, using the tool's log files;",
            "to meet our legal obligations."]),
    ("p", "We do not sell your personal information, and we do not use it for advertising by "
          "others."),
    ("h", "4. Who we share it with"),
    ("p", "We share your registration with the distributor that you named, so that it can "
          "support you, handle repairs and honour the warranty. Companies that host and "
          "maintain our servers process the information for us, under contract and only on "
          "our instructions. We disclose information to authorities only where the law "
          "requires it. We do not give your information to anyone else without your consent."),
    ("h", "5. How long we keep it"),
    ("p", "We keep your registration for as long as the tool is registered to you, and for up "
          "to five years after our last contact with you, so that we can support the tool and "
          "meet warranty and accounting rules. A registration that is never confirmed by "
          "e-mail is deleted after 90 days. Log files are kept for up to three years. Server "
          "records of requests are deleted after one year."),
    ("h", "6. How we protect it"),
    ("p", "Only staff who need the information for the purposes above can see it, and our "
          "servers are protected against unauthorised access. The utility sends your "
          "registration to our server over the Internet; use it on a network that you trust."),
    ("h", "7. Your rights"),
    ("p", "You may ask us at any time:"),
    ("ul", ["what information we hold about you, and for a copy of it;",
            "to correct it (you can also do so yourself with \"Change user info\");",
            "to delete it, where we are not required to keep it;",
            "to stop using it for a purpose you object to."]),
    ("p", "You can stop the update news at any time by clearing \"Receive update news\" before "
          "your next update. If you believe that we handle your information unlawfully, you "
          "may complain to the data protection authority of your country."),
    ("h", "8. Changes to this policy"),
    ("p", "If we change this policy, the new version is shown the next time you register or "
          "change your registration."),
    ("h", "9. Contact"),
    ("p", "For questions about this policy or about your information, contact your "
          "distributor or our customer support at the address given in the tool's user "
          "manual."),
    ("h", "Your choice"),
    ("p", "Press Accept to agree to this policy and go on to the registration form. Press Deny "
          "if you do not agree: nothing is sent, and the registration ends. You can still use "
          "the tool, but the server may ask for a registration before it provides updates."),
]

JAPANESE = [
    ("title", "ユーザー登録に関する個人情報の取り扱いについて"),
    ("p", "本ポリシーは、本アップデートツールで診断機の所有者としてユーザー登録をしていただく際に、"
          "当社がどのような個人情報を収集し、何のために利用し、どのくらいの期間保管し、誰と共有するか、"
          "またお客様にどのような権利があるかを説明するものです。"
          "「同意する」を押す前に必ずお読みください。"),
    ("h", "1. 責任者"),
    ("p", "本ポリシーに記載する個人情報の取り扱いについては、診断機の製造元である当社が責任を負います。"
          "本ツールが通信するアップデートサーバーは、当社または当社の委託先が運用しています。"),
    ("h", "2. 収集する情報"),
    ("p", "ユーザー登録または登録内容の変更を行うと、本ツールは登録フォームの次の内容を当社に送信します。"),
    ("ul", ["お名前",
            "会社名",
            "購入店名（診断機をお買い求めになった販売店）",
            "郵便番号とご住所",
            "電話番号とファックス番号",
            "メールアドレス"]),
    ("p", "登録とあわせて、次の情報も受け取ります。"),
    ("ul", ["診断機のシリアル番号と、SDカードに保存されたパスワード"
            "（登録が診断機の所有者からのものであることの確認に使用します）",
            "本ツールのバージョンと、「アップデート案内」の選択の有無",
            "各通信の日時と接続元のIPアドレス（サーバーの記録に残ります）"]),
    ("p", "また、アップデートを行うたびに、本ツールは診断機がSDカードに記録したログファイルを当社に送信し、"
          "カードから削除します。ログファイルには診断機の動作状況や使用された機能が記録されており、"
          "診断機のシリアル番号と結び付けられます。"),
    ("h", "3. 利用目的"),
    ("ul", ["お客様が診断機の所有者であることを確認し、登録確認のメールをお送りするため",
            "診断機のソフトウェアのアップデートと取扱説明書を提供するため",
            "お問い合わせへの回答、修理および保証の対応のため",
            "「アップデート案内」を選択された場合に限り、アップデートのお知らせをお送りするため",
            "ログファイルをもとに不具合を発見・修正し、製品を改善するため",
            "法令上の義務を果たすため"]),
    ("p", "当社はお客様の個人情報を販売することはなく、第三者の広告に利用することもありません。"),
    ("h", "4. 第三者への提供"),
    ("p", "お客様が登録された購入店には、サポート、修理および保証対応のために登録内容を提供します。"
          "当社のサーバーの運用・保守を行う委託先は、契約に基づき当社の指示の範囲内でのみ情報を取り扱います。"
          "法令に基づき求められた場合を除き、お客様の同意なく上記以外の第三者に情報を提供することはありません。"),
    ("h", "5. 保管期間"),
    ("p", "登録内容は、診断機がお客様の名義で登録されている間、および最後のご連絡から最長5年間保管します。"
          "これは診断機のサポートと、保証および会計に関する規則に対応するためです。"
          "メールで確認されなかった登録は90日後に削除します。"
          "ログファイルは最長3年間、サーバーの通信記録は1年間保管した後に削除します。"),
    ("h", "6. 安全管理"),
    ("p", "個人情報は、上記の目的のために必要な担当者のみが閲覧でき、"
          "当社のサーバーは不正なアクセスから保護されています。"
          "本ツールはインターネットを通じて登録内容をサーバーに送信しますので、"
          "信頼できるネットワークでご使用ください。"),
    ("h", "7. お客様の権利"),
    ("p", "お客様はいつでも当社に対して次のことを求めることができます。"),
    ("ul", ["当社が保有するお客様の情報の開示と、その写しの提供",
            "情報の訂正（「登録内容変更」からご自身で行うこともできます）",
            "当社に保管の義務がない情報の削除",
            "お客様が同意されない目的での利用の停止"]),
    ("p", "アップデートのお知らせは、次回のアップデートの前に「アップデート案内」のチェックを外すことで、"
          "いつでも停止できます。当社の取り扱いが法令に反するとお考えの場合は、"
          "お住まいの国の個人情報保護機関に申し立てることができます。"),
    ("h", "8. 本ポリシーの変更"),
    ("p", "本ポリシーを変更した場合は、次回のユーザー登録または登録内容の変更の際に新しい内容を表示します。"),
    ("h", "9. お問い合わせ"),
    ("p", "本ポリシーやお客様の情報に関するお問い合わせは、"
          "購入店または取扱説明書に記載の当社サポート窓口までご連絡ください。"),
    ("h", "同意について"),
    ("p", "本ポリシーに同意して登録フォームに進む場合は「同意する」を、"
          "同意されない場合は「同意しない」を押してください。"
          "「同意しない」を押すと何も送信されず、登録は終了します。"
          "診断機は引き続きご使用いただけますが、"
          "アップデートの前にユーザー登録が必要となる場合があります。"),
]


def escape_text(text, japanese):
    """RTF for a run of text: 7-bit ASCII, with \\uN and its two Shift-JIS bytes for the rest."""
    out = []
    for ch in text:
        if ch in "\\{}":
            out.append("\\" + ch)
        elif ord(ch) < 0x80:
            out.append(ch)
        else:
            if not japanese:
                raise ValueError("non-ASCII character %r in the English policy" % ch)
            fallback = ch.encode("cp932")
            if len(fallback) != 2 or fallback.decode("cp932") != ch:
                raise ValueError("%r has no two-byte Shift-JIS form" % ch)
            n = ord(ch)
            if n > 0x7FFF:
                n -= 0x10000  # RTF writes \uN as a signed 16-bit number
            # The space ends the control word where the next character is a digit or letter.
            out.append("\\u%d\\'%02x\\'%02x" % (n, fallback[0], fallback[1]))
    return "".join(out)


def make_rtf(blocks, japanese):
    body_font = 1 if japanese else 0
    rtf = ["{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033\\deflangfe1041\\uc2\n",
           "{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
           "{\\f1\\fnil\\fcharset128 MS UI Gothic;}}\n",
           "{\\colortbl ;\\red0\\green0\\blue0;}\n",
           "{\\*\\generator make_policies.py;}\\viewkind4\n"]
    plain = []
    for kind, value in blocks:
        if kind == "title":
            rtf.append("\\pard\\sa200\\f%d\\fs28{\\b %s}\\par\n" % (body_font, escape_text(value, japanese)))
            plain.append(value)
        elif kind == "h":
            rtf.append("\\pard\\sa60\\fs18\\par\n")
            rtf.append("\\pard\\sa60\\fs20{\\b %s}\\par\n" % escape_text(value, japanese))
            plain.extend(["", value])
        elif kind == "p":
            rtf.append("\\pard\\sa120\\fs18 %s\\par\n" % escape_text(value, japanese))
            plain.append(value)
        elif kind == "ul":
            for item in value:
                rtf.append("\\pard\\fi-240\\li480\\tx480\\sa40\\fs18\\bullet\\tab %s\\par\n"
                           % escape_text(item, japanese))
                plain.append("\u2022 " + item)
        else:
            raise ValueError(kind)
    rtf.append("}\n")
    return "".join(rtf), plain


def split_pieces(document):
    """Cuts the document into pieces of at most MAX_PIECE bytes, at line ends where possible,
    otherwise before a control word, so that each piece reads well in the source."""
    pieces = []
    rest = document
    while rest:
        if len(rest) <= MAX_PIECE:
            pieces.append(rest)
            break
        window = rest[:MAX_PIECE]
        cut = window.rfind("\n") + 1
        if cut < MAX_PIECE // 3:
            cut = window.rfind("\\")
            if cut <= 0:
                cut = MAX_PIECE
        pieces.append(rest[:cut])
        rest = rest[cut:]
    assert "".join(pieces) == document
    assert all(0 < len(p) <= MAX_PIECE for p in pieces)
    return pieces


def cpp_literal(piece):
    return '"' + piece.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def write_cpp(path, name, language, pieces):
    with open(path, "w", encoding="ascii", newline="\n") as f:
        f.write("// The %s privacy policy as RTF, in pieces of at most %d bytes.\n" % (language, MAX_PIECE))
        f.write("// Generated by registration/tools/make_policies.py: edit the text there and run it again.\n")
        f.write("// clang-format off\n")
        f.write('#include "registration/PolicyDocuments.h"\n\nnamespace kivra {\n\n')
        f.write("const char* const %s[] = {\n" % name)
        for piece in pieces:
            f.write("    %s,\n" % cpp_literal(piece))
        f.write("    nullptr,\n};\n\n}  // namespace kivra\n")


def main():
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    for blocks, japanese, name, language, stem in (
            (ENGLISH, False, "kPolicyEnglish", "English", "English"),
            (JAPANESE, True, "kPolicyJapanese", "Japanese", "Japanese")):
        document, plain = make_rtf(blocks, japanese)
        document.encode("ascii")
        pieces = split_pieces(document)
        write_cpp(os.path.join(root, "registration", "Policy%s.cpp" % stem), name, language, pieces)
        fixture = os.path.join(root, "tests", "data", "registration",
                               "policy_%s.txt" % ("ja" if japanese else "en"))
        with open(fixture, "w", encoding="utf-8", newline="\n") as f:
            f.write("\n".join(plain) + "\n")
        print("%s: %d pieces, %d bytes" % (name, len(pieces), len(document)))


if __name__ == "__main__":
    main()
