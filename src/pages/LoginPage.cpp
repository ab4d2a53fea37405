/*
 * Builds the login page from the client settings: the logo, name and colours come from its data,
 * and the form hands the entered email and password to app.executeLogin.
 */
#include "PageFrame.h"
#include "Pages.h"
#include "Text.h"

namespace tavirel {
using namespace pages;

std::string loginPage(const Json& client) {
  const Json& cd = jobj(client, "data");
  std::string p = headHtml("Please Login", Sheets::Login);
  // Colours the button and links from warna_button_login and warna_hover_button_login.
  p += styleBlock(loginRules(cd));
  p += "</head>\n<body>\n";
  p += "<div class=\"container\">\n<div class=\"row\">\n"
       "<div class=\"col-md-4 col-xs-12 col-sm-4 col-md-offset-4 login-register-wrapper\">\n";
  // logoUrl joins the logo file to the service address, and the whole address is escaped for the
  // attribute.
  p += "<img src=\"" + htmlEscape(logoUrl(jstr(cd, "logo_login"))) +
       "\" alt=\"logo\" class=\"img-responsive center-block\">\n";
  p += "<h2 class=\"text-center\">" + htmlEscape(jstr(cd, "nama")) + "</h2>\n";
  // Registration and forgotten-password links call the app directly; javascript:void(0) keeps the
  // page from navigating.
  p += "<p class=\"text-center mb30\">Belum punya akun? Daftar <a href=\"javascript:void(0);\" "
       "onClick=\"app.registerPage()\">di sini</a></p>\n";
  p += "<form id=\"login_form\">\n";
  p += "<div class=\"form-group\">\n<label for=\"email\">Email</label>\n"
       "<input type=\"email\" name=\"email\" id=\"email\" placeholder=\"Email\" class=\"form-control\">\n</div>\n";
  p += "<div class=\"form-group\">\n<label for=\"kata_sandi\">Kata Sandi</label>\n"
       "<input type=\"password\" name=\"kata_sandi\" id=\"kata_sandi\" placeholder=\"Kata Sandi\" "
       "class=\"form-control\">\n</div>\n";
  p += "<a href=\"javascript:void(0);\" class=\"forgot-password pull-right mb15\" "
       "onClick=\"app.forgotPass()\">Lupa kata sandi?</a>\n";
  p += "<button class=\"btn btn-style btn-block mt10 mb30\" type=\"submit\">Login</button>\n";
  p += "</form>\n</div>\n</div>\n</div>\n";
  p += scriptTags({"jquery", "bootstrap"});
  // Submitting the form, by button or Enter, is kept from loading a page, and login() reads both
  // fields by name and passes them on.
  p += "<script>\n"
       "function login() {\n"
       "  var email = document.getElementsByName('email')[0].value;\n"
       "  var pass = document.getElementsByName('kata_sandi')[0].value;\n"
       "  app.executeLogin(email,pass);\n"
       "}\n"
       "$('#login_form').submit(function (event) {\n"
       "  event.preventDefault();\n"
       "  login();\n"
       "});\n"
       "</script>\n";
  p += "</body>\n</html>\n";
  return p;
}

}  // namespace tavirel
